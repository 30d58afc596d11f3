// The POSIX backend's unnamed files (backend.h): O_TMPFILE where the kernel and the file system
// offer it, and the name that linkat gives one once it is complete.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace detail {

std::optional<File> OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions) {
    // Created with the bits a new destination is to have, as any new file gets them (the umask
    // or the folder's default ACL): nobody can open it by a name while it is unnamed.
    const auto mode = static_cast<mode_t>(permissions & 0777);
    int fd;
    do {
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A kernel without O_TMPFILE takes it as O_DIRECTORY (EISDIR); a file system without
        // it answers EOPNOTSUPP.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
        Raise("cannot create a file in", folder.empty() ? "." : folder, errno);
    }
    auto impl = std::make_unique<File::Impl>();
    impl->fd = fd;
    impl->path = intended;
    impl->unnamed = true;
    File file(std::move(impl));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)  // a new regular file
        if (errno != EINTR) Raise("cannot create", intended, errno);
    return file;
}

void Link(File::Impl& f, const Path& path, bool durable) {
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the descriptor's /proc link serves everyone else.
    if (::linkat(f.fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) {
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) Raise("cannot create", path, errno);
        const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
            Raise("cannot create", path, errno);
    }
    f.path = path;
    f.unnamed = false;
    if (durable) SyncFolder(FolderOf(path));
}

}  // namespace detail

}  // namespace vexo::platform
