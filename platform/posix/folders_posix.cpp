// The POSIX backend's folders held open (backend.h): a descriptor of the folder (O_DIRECTORY),
// its listing as the kernel gives it (getdents64, which tells each name's kind and inode without
// a look at the file), and looks at names relative to it (fstatat).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace detail {

namespace {

FileKind KindOf(unsigned char type) {
    switch (type) {
    case DT_REG: return FileKind::Regular;
    case DT_DIR: return FileKind::Directory;
    case DT_UNKNOWN:
    case DT_LNK: return FileKind::Missing;  // not told, or not followed
    default: return FileKind::Other;
    }
}

}  // namespace

Folder OpenFolder(const Path& path) {
    int fd;
    do {
        fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Raise("cannot open the folder", path, errno);
    auto impl = std::make_unique<Folder::Impl>();
    impl->fd = fd;
    impl->path = path;
    Folder folder(std::move(impl));  // closes the descriptor on the way out below
    struct stat st {};
    if (::fstat(fd, &st) != 0) Raise("cannot open the folder", path, errno);
    folder.impl_->volume = static_cast<std::uint64_t>(st.st_dev);
    return folder;
}

const Path& PathOf(const Folder::Impl& f) noexcept { return f.path; }

std::optional<std::vector<FolderName>> Names(const Folder::Impl& f, std::size_t limit) {
    // A descriptor of its own, whose position no other reader of the folder moves.
    const int fd = ::openat(f.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<FolderName> names;
    alignas(8) char buffer[32768];
    int error = 0;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            dirent64 entry;  // copied out: the records are not aligned for it
            std::memcpy(&entry, buffer + at, std::min(sizeof entry, static_cast<std::size_t>(n - at)));
            const char* name = buffer + at + offsetof(dirent64, d_name);
            at += entry.d_reclen;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (names.size() == limit) {
                error = EOVERFLOW;
                break;
            }
            names.push_back({name, KindOf(entry.d_type), entry.d_type == DT_LNK,
                             FileId{f.volume, static_cast<std::uint64_t>(entry.d_ino)}});
        }
        if (error != 0) break;
    }
    ::close(fd);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    return names;
}

PathStatus Stat(const Folder::Impl& f, const Path& name) { return StatAt(f.fd, name); }

}  // namespace detail

Folder::Folder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Folder::Folder(Folder&&) noexcept = default;

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Folder::~Folder() {
    if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
}

const Path& Folder::Name() const { return impl_->path; }

}  // namespace vexo::platform
