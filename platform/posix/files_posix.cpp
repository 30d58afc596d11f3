// The POSIX backend's open files (backend.h): opened with no sharing (or standard input's
// own), read, written, positioned, flushed, closed and looked at; and what a file's status
// says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace detail {

bool IsReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

PathStatus StatusOf(const struct stat& st) {
    PathStatus s;
    s.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    s.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    s.links = static_cast<std::uint64_t>(st.st_nlink);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.readOnly = IsReadOnlyFile(st);
    s.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    const auto nanoseconds = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    s.modified = nanoseconds(st.st_mtim);
    s.changed = nanoseconds(st.st_ctim);
    return s;
}

Path FolderOf(const Path& path) {
    const auto slash = LastDelimiter(path);
    if (slash == Path::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void SyncFolder(const Path& folder) {
    const int saved = errno;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    errno = saved;
}

File::Impl& Require(const std::unique_ptr<File::Impl>& impl, const char* what) {
    if (!impl || impl->fd < 0) throw PlatformError(std::string(what) + ": the file is not open", EBADF);
    return *impl;
}

bool IsOpen(const std::unique_ptr<File::Impl>& impl) noexcept { return impl && impl->fd >= 0; }

const Path& PathOf(const File::Impl& f) noexcept { return f.path; }

File Open(const Path& path, OpenMode mode) {
    // Not blocking: a FIFO opened for reading would wait for a writer.
    int flags = O_CLOEXEC | O_NOCTTY;
    bool truncate = false;
    switch (mode) {
    case OpenMode::ReadOnly:
    case OpenMode::ReadAsOpened:
    case OpenMode::ReadShared: flags |= O_RDONLY | O_NONBLOCK; break;
    case OpenMode::WriteExisting: flags |= O_WRONLY; break;
    case OpenMode::WriteTruncate:
        flags |= O_WRONLY;
        truncate = true;
        break;
    case OpenMode::CreateTruncate:
        flags |= O_WRONLY | O_CREAT;
        truncate = true;
        break;
    case OpenMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    for (int attempt = 0;; ++attempt) {
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) Raise(mode == OpenMode::CreateNew ? "cannot create" : "cannot open", path, errno);
        auto impl = std::make_unique<File::Impl>();
        impl->fd = fd;
        impl->path = path;
        File file(std::move(impl));  // closes the descriptor on the ways out below

        struct stat st {};
        if (::fstat(fd, &st) != 0) Raise("cannot open", path, errno);
        if (S_ISDIR(st.st_mode)) Raise("cannot open", path, EISDIR);  // O_RDONLY opens folders
        // A regular file reads the same either way; a FIFO or a device must block again.
        if ((flags & O_NONBLOCK) && !S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // As on Windows, the read-only check comes before the sharing check.
        const bool reading =
            mode == OpenMode::ReadOnly || mode == OpenMode::ReadAsOpened || mode == OpenMode::ReadShared;
        if (!reading && IsReadOnlyFile(st)) Raise("cannot open for writing", path, EACCES);
        file.impl_->opened = StatusOf(st);
        if (mode == OpenMode::ReadShared) return file;
        if (!LockExclusive(fd, st)) Raise("cannot open (in use by another process)", path, errno);
        // The lock holds the file that was opened; the name must still lead to it, unless the
        // file is only read as it was opened.
        struct stat now {};
        if (S_ISREG(st.st_mode) && mode != OpenMode::CreateNew && mode != OpenMode::ReadAsOpened &&
            (::stat(path.c_str(), &now) != 0 || !SameFile(now, st))) {
            if (attempt < 8) continue;
            Raise("cannot open (in use by another process)", path, EWOULDBLOCK);
        }
        if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) Raise("cannot empty", path, errno);
        return file;
    }
}

std::optional<File> StandardInput(const Path& name) {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    auto impl = std::make_unique<File::Impl>();
    impl->fd = fd;
    impl->path = name;
    return File(std::move(impl));
}

}  // namespace detail

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

File::File(File&&) noexcept = default;

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
        impl_ = std::move(other.impl_);
    }
    return *this;
}

File::~File() {
    if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
}

namespace detail {

std::uint64_t Size(File::Impl& f) {
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) Raise("cannot read the size of", f.path, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// Reads up to `count` bytes with `call(at, n, done)` (read or pread of n bytes into `at`, `done`
// bytes being in already), to the end of the file; a read that stops short at `end`, where the
// caller knows the file to end, is the end too.
template <class Call>
std::size_t ReadAll(File::Impl& f, void* buffer, std::size_t count, Call call, std::uint64_t end = kNoEnd) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = call(p + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("cannot read", f.path, errno);
        }
        if (n == 0) break;  // end of file
        done += static_cast<std::size_t>(n);
        if (done < count && done == end) break;
    }
    return done;
}

// Writes all `count` bytes with `call(at, n, done)` (write or pwrite); a write that stores fewer
// raises.
template <class Call>
void WriteAll(File::Impl& f, const void* buffer, std::size_t count, Call call) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = call(p + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("cannot write", f.path, errno);
        }
        if (n == 0) Raise("cannot write", f.path, ENOSPC);  // nothing stored: a full disk
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::size_t Read(File::Impl& f, void* buffer, std::size_t count) {
    return ReadAll(f, buffer, count, [&](char* at, std::size_t n, std::size_t) { return ::read(f.fd, at, n); });
}

std::size_t ReadAt(File::Impl& f, void* buffer, std::size_t count, std::uint64_t offset, std::uint64_t end) {
    return ReadAll(
        f, buffer, count,
        [&](char* at, std::size_t n, std::size_t done) {
            return ::pread(f.fd, at, n, static_cast<off_t>(offset + done));
        },
        end > offset ? end - offset : kNoEnd);
}

void Write(File::Impl& f, const void* buffer, std::size_t count) {
    WriteAll(f, buffer, count, [&](const char* at, std::size_t n, std::size_t) { return ::write(f.fd, at, n); });
}

void WriteAt(File::Impl& f, const void* buffer, std::size_t count, std::uint64_t offset) {
    WriteAll(f, buffer, count, [&](const char* at, std::size_t n, std::size_t done) {
        return ::pwrite(f.fd, at, n, static_cast<off_t>(offset + done));
    });
}

std::uint64_t Position(File::Impl& f) {
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0) Raise("cannot read the position in", f.path, errno);
    return static_cast<std::uint64_t>(at);
}

void SetPosition(File::Impl& f, std::uint64_t offset) {
    if (::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) Raise("cannot set the position in", f.path, errno);
}

void FlushToDisk(File::Impl& f) {
    if (::fsync(f.fd) != 0) Raise("cannot flush", f.path, errno);
}

void Close(File::Impl& f) {
    const int fd = f.fd;
    f.fd = -1;  // the descriptor is gone whatever close answers
    if (::close(fd) != 0 && errno != EINTR) Raise("cannot close", f.path, errno);
}

PathStatus Status(File::Impl& f) {
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) Raise("cannot look at", f.path, errno);
    return StatusOf(st);
}

std::optional<PathStatus> OpenedStatus(const File::Impl& f) { return f.opened; }

}  // namespace detail

}  // namespace vexo::platform
