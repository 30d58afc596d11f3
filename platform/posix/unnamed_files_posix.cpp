// The POSIX backend's unnamed files (backend.h): O_TMPFILE where the kernel and the file system
// offer it, in a folder named or held open, and the name that linkat gives one once it is
// complete: held with its lock from before it has a temporary name (Link), not for the name
// where it stays (Place).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace detail {

namespace {

// An unnamed file made by openat(folder, at, O_TMPFILE), or none where the system has none;
// `shown` names the folder in errors.
std::unique_ptr<File::Impl> OpenUnnamedAt(int folder, const char* at, const Path& shown, const Path& intended,
                                          std::uint32_t permissions) {
    // Created with the bits a new destination is to have, as any new file gets them (the umask
    // or the folder's default ACL): nobody can open it by a name while it is unnamed.
    const auto mode = static_cast<mode_t>(permissions & 0777);
    int fd;
    do {
        fd = ::openat(folder, at, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A kernel without O_TMPFILE takes it as O_DIRECTORY (EISDIR); a file system without
        // it answers EOPNOTSUPP.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return nullptr;
        Raise("cannot create a file in", shown, errno);
    }
    auto impl = std::make_unique<File::Impl>();
    impl->fd = fd;
    impl->path = intended;
    impl->unnamed = true;
    return impl;
}

// linkat with AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the descriptor's /proc link serves
// everyone else. Once that link has served where AT_EMPTY_PATH was refused, it is taken first.
std::atomic<bool> empty_path_refused{false};

// Names the unnamed file `f` `name` relative to the folder descriptor `folder`; `path` is the
// whole path, which its errors and the file's name then speak of.
void LinkAt(File::Impl& f, int folder, const char* name, const Path& path) {
    const bool refused = empty_path_refused.load(std::memory_order_relaxed);
    if (!refused) {
        if (::linkat(f.fd, "", folder, name, AT_EMPTY_PATH) == 0) return;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) Raise("cannot create", path, errno);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) != 0) Raise("cannot create", path, errno);
    if (!refused) empty_path_refused.store(true, std::memory_order_relaxed);
}

void Named(File::Impl& f, const Path& path) {
    f.path = path;
    f.unnamed = false;
}

}  // namespace

std::optional<File> OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions) {
    const Path& at = folder.empty() ? Path(".") : folder;
    auto impl = OpenUnnamedAt(AT_FDCWD, at.c_str(), at, intended, permissions);
    if (!impl) return std::nullopt;
    return File(std::move(impl));
}

std::optional<File> OpenUnnamedIn(const Folder& folder, const Path& intended, std::uint32_t permissions) {
    const Folder::Impl& held = FolderAccess::Of(folder);
    auto impl = OpenUnnamedAt(held.fd, ".", held.path, intended, permissions);
    if (!impl) return std::nullopt;
    return File(std::move(impl));
}

void Link(File::Impl& f, const Path& path, bool durable) {
    // Held from before it has a name, so that nobody else takes hold of a file that a job works on.
    while (!f.locked && ::flock(f.fd, LOCK_EX | LOCK_NB) != 0)  // a new regular file
        if (errno != EINTR) Raise("cannot create", path, errno);
    f.locked = true;
    LinkAt(f, AT_FDCWD, path.c_str(), path);
    Named(f, path);
    if (durable) SyncFolder(FolderOf(path));
}

void Place(File::Impl& f, const Folder::Impl* folder, const Path& path, bool durable) {
    if (!folder) {
        LinkAt(f, AT_FDCWD, path.c_str(), path);
        Named(f, path);
        if (durable) SyncFolder(FolderOf(path));
        return;
    }
    const std::size_t slash = LastDelimiter(path);
    const Path name = slash == Path::npos ? path : path.substr(slash + 1);
    LinkAt(f, folder->fd, name.c_str(), path);
    Named(f, path);
    if (durable) {
        const int saved = errno;
        ::fsync(folder->fd);
        errno = saved;
    }
}

}  // namespace detail

}  // namespace vexo::platform
