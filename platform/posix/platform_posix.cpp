// POSIX backend (native Linux build).
//
// - Paths are byte strings passed to the system unchanged; "/" is the only delimiter.
// - The "ANSI code page" is UTF-8 (65001) with the lossless codec of platform_internal.h: every
//   byte string survives bytes -> UTF-16 -> bytes unchanged; no byte is a lead byte.
// - "No sharing": every File::Open and CreateEmptyFile takes an exclusive advisory lock,
//   flock(LOCK_EX | LOCK_NB), on a regular file before it empties or touches it; a second
//   opener fails with PlatformError(EWOULDBLOCK), as a second opener on Windows fails with a
//   sharing violation. The lock is taken per open file description, so it also holds between
//   two opens in one process. Devices, FIFOs and sockets (say /dev/full) are opened unlocked.
//   DeleteFile, RenameFile and ReplaceFile refuse (EWOULDBLOCK) a regular file that someone
//   holds so, as Windows refuses to delete or move a file held with share mode 0: they probe
//   with a lock of their own for an instant (during which an Open elsewhere fails, as one
//   fails on Windows while DeleteFile has the file open).
// - The read-only attribute of Windows is a regular file without write permission for its
//   owner (no S_IWUSR). The layer enforces it itself, also for root: a write open (WriteExisting,
//   WriteTruncate, CreateTruncate of an existing file), CreateEmptyFile, DeleteFile and the
//   target of ReplaceFile refuse such a file with EACCES, as Windows refuses a read-only file
//   (RenameFile, like MoveFile, does not care). SetNormalAttributes adds S_IWUSR.
// - Errors: failed utilities answer false and leave errno set (LastErrorCode); File raises
//   PlatformError carrying errno.
// - Each public function asks the fault-injection hook (platform_internal.h) once, right after
//   counting the call; only the test variant of the layer has one.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // renameat2
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vexo::platform {

namespace {

using detail::CountFileSystemCall;
using detail::Injected;
using faults::Facility;

// How an injected failure of a file utility answers (fault_injection.h).
bool Refuse() {
    errno = EIO;
    return false;
}

bool StatOf(const Path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool IsRegular(const Path& path) {
    struct stat st {};
    return StatOf(path, st) && S_ISREG(st.st_mode);
}

bool IsDirectory(const Path& path) {
    struct stat st {};
    return StatOf(path, st) && S_ISDIR(st.st_mode);
}

// The Windows read-only attribute, POSIX style: a regular file its owner may not write.
bool IsReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// The folder part of `path` for fsync after a rename: "." for a bare name, "/" for "/x".
Path FolderOf(const Path& path) {
    const auto slash = path.find_last_of('/');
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

bool CloseKeepErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
}

// Locks an open regular file exclusively; false (errno EWOULDBLOCK) when another holds it.
bool LockExclusive(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// True (errno EWOULDBLOCK) when another open file holds the lock of the regular file `path`
// (not followed when it is a symbolic link: removing a link touches no target).
bool HeldElsewhere(const Path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;  // cannot look: let the operation itself decide
    bool held = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        held = errno == EWOULDBLOCK;
        break;
    }
    ::close(fd);  // releases the probe's lock
    if (held) errno = EWOULDBLOCK;
    return held;
}

bool ForceDirectoriesImpl(const Path& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    Path dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (IsDirectory(dir)) return true;
    if (dir == "/") return false;  // no root folder at all
    const auto slash = dir.find_last_of('/');
    if (slash != Path::npos && slash > 0) {
        if (!ForceDirectoriesImpl(dir.substr(0, slash))) return false;
    }
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    return IsDirectory(dir);  // made meanwhile by someone else: fine
}

[[noreturn]] void Raise(const std::string& what, const Path& path, int code) {
    throw PlatformError(what + " '" + path + "': " + std::strerror(code), static_cast<std::uint32_t>(code));
}

}  // namespace

// --- file utilities --------------------------------------------------------------------------

bool FileExists(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::FileExists, path)) return Refuse();
    return IsRegular(path);
}

bool DirectoryExists(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::DirectoryExists, path)) return Refuse();
    return IsDirectory(path);
}

bool CreateDir(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::CreateDir, path)) return Refuse();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool ForceDirectories(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::ForceDirectories, path)) return Refuse();
    return ForceDirectoriesImpl(path);
}

bool DeleteFile(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::DeleteFile, path)) return Refuse();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (IsReadOnlyFile(st)) {
        errno = EACCES;
        return false;
    }
    if (HeldElsewhere(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::RenameFile, from)) return Refuse();
    if (HeldElsewhere(from)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system does not know RENAME_NOREPLACE. A hard link fails when `to` exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        const int saved = errno;
        ::unlink(to.c_str());  // undo: keep the file under its old name only
        errno = saved;
        return false;
    }
    if (errno == EEXIST || errno == ENOENT) return false;
    // No hard links here (or `from` is a folder): check, then rename. Not atomic against a
    // `to` created in between.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReplaceFile(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::ReplaceFile, from)) return Refuse();
    struct stat st {};
    if (StatOf(to, st) && IsReadOnlyFile(st)) {
        errno = EACCES;
        return false;
    }
    if (HeldElsewhere(from) || HeldElsewhere(to)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    SyncFolder(FolderOf(to));  // make the new name durable (MOVEFILE_WRITE_THROUGH)
    return true;
}

bool SetNormalAttributes(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::SetNormalAttributes, path)) return Refuse();
    struct stat st {};
    if (!StatOf(path, st)) return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CreateEmptyFile(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::CreateEmptyFile, path)) return Refuse();
    // Not O_TRUNC: the file is emptied only once the lock shows nobody else holds it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return CloseKeepErrno(fd);
    if (IsReadOnlyFile(st)) {
        errno = EACCES;
        return CloseKeepErrno(fd);
    }
    if (!LockExclusive(fd, st)) return CloseKeepErrno(fd);
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return CloseKeepErrno(fd);
    return ::close(fd) == 0;
}

bool CopyPermissions(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::CopyPermissions, to)) return Refuse();
    struct stat st {};
    if (!StatOf(from, st)) return false;
    return ::chmod(to.c_str(), st.st_mode & 07777) == 0;
}

std::optional<FileId> GetFileId(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::GetFileId, path)) {
        errno = EIO;
        return std::nullopt;
    }
    struct stat st {};
    if (!StatOf(path, st)) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// --- open files ------------------------------------------------------------------------------

struct File::Impl {
    int fd = -1;
    Path path;
};

namespace {

File::Impl& Require(const std::unique_ptr<File::Impl>& impl, const char* what) {
    if (!impl || impl->fd < 0) throw PlatformError(std::string(what) + ": the file is not open", EBADF);
    return *impl;
}

}  // namespace

File File::Open(const Path& path, OpenMode mode) {
    CountFileSystemCall();
    if (Injected(Facility::Open, path)) Raise("cannot open", path, EIO);
    int flags = O_CLOEXEC | O_NOCTTY;
    bool truncate = false;
    switch (mode) {
    case OpenMode::ReadOnly: flags |= O_RDONLY; break;
    case OpenMode::WriteExisting: flags |= O_WRONLY; break;
    case OpenMode::WriteTruncate: flags |= O_WRONLY; truncate = true; break;
    case OpenMode::CreateTruncate: flags |= O_WRONLY | O_CREAT; truncate = true; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Raise("cannot open", path, errno);
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->path = path;
    File file(std::move(impl));  // closes the descriptor on the ways out below

    struct stat st {};
    if (::fstat(fd, &st) != 0) Raise("cannot open", path, errno);
    if (S_ISDIR(st.st_mode)) Raise("cannot open", path, EISDIR);  // O_RDONLY opens folders
    // As on Windows, the read-only check comes before the sharing check.
    if (mode != OpenMode::ReadOnly && IsReadOnlyFile(st)) Raise("cannot open for writing", path, EACCES);
    if (!LockExclusive(fd, st)) Raise("cannot open (in use)", path, errno);
    if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) Raise("cannot empty", path, errno);
    return file;
}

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

std::uint64_t File::Size() const {
    CountFileSystemCall();
    auto& f = Require(impl_, "size");
    if (Injected(Facility::Size, f.path)) Raise("cannot read the size of", f.path, EIO);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) Raise("cannot read the size of", f.path, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = Require(impl_, "read");
    if (Injected(Facility::Read, f.path)) Raise("cannot read", f.path, EIO);
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(f.fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("cannot read", f.path, errno);
        }
        if (n == 0) break;  // end of file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void File::Write(const void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = Require(impl_, "write");
    // An injected short write stores the first half, as a disk that fills up meanwhile would.
    const bool full = Injected(Facility::Write, f.path);
    const std::size_t storable = full ? count / 2 : count;
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < storable) {
        const ssize_t n = ::write(f.fd, p + done, storable - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("cannot write", f.path, errno);
        }
        if (n == 0) Raise("cannot write", f.path, ENOSPC);  // nothing stored: a full disk
        done += static_cast<std::size_t>(n);
    }
    if (full) Raise("cannot write", f.path, ENOSPC);
}

void File::FlushToDisk() {
    CountFileSystemCall();
    auto& f = Require(impl_, "flush");
    if (Injected(Facility::Flush, f.path)) Raise("cannot flush", f.path, EIO);
    if (::fsync(f.fd) != 0) Raise("cannot flush", f.path, errno);
}

void File::Close() {
    CountFileSystemCall();
    if (!impl_ || impl_->fd < 0) return;  // closing twice is harmless
    const bool fails = Injected(Facility::Close, impl_->path);  // after closing, as close(2) fails
    const int fd = impl_->fd;
    impl_->fd = -1;  // the descriptor is gone whatever close answers
    if (::close(fd) != 0 && errno != EINTR) Raise("cannot close", impl_->path, errno);
    if (fails) Raise("cannot close", impl_->path, EIO);
}

// --- time, process, text ---------------------------------------------------------------------

LocalTime Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000)};
}

Path HostExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) return Path(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::u16string AnsiToUtf16(const std::string& text) { return detail::Utf8ToUtf16Lossless(text); }
std::string Utf16ToAnsi(const std::u16string& text) { return detail::Utf16ToUtf8Lossless(text); }

std::uint32_t AnsiCodePage() { return 65001; }

bool IsLeadByte(unsigned char) { return false; }

bool IsPathDelimiter(char c) { return c == '/'; }

std::uint32_t LastErrorCode() { return static_cast<std::uint32_t>(errno); }
void SetLastErrorCode(std::uint32_t code) { errno = static_cast<int>(code); }

}  // namespace vexo::platform
