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
// - A lock is taken on the file that the path named when it was opened; when the path has been
//   renamed over by the time the lock is held (another job replaced the file), the open is
//   repeated, so that a job never works on a file that is no longer there under its name.
// - New files of a job are unnamed (O_TMPFILE) where the kernel and the file system offer it,
//   and get their name with linkat once they are complete.
// - Errors: failed utilities answer false and leave errno set (LastErrorCode); File raises
//   PlatformError carrying errno.
// - Each public function asks the fault-injection hook (platform_internal.h) once, right after
//   counting the call; only the test variant of the layer has one.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // renameat2
#endif

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <mutex>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "platform/paths.h"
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
    const auto slash = LastDelimiter(dir);
    if (slash != Path::npos && slash > 0) {
        if (!ForceDirectoriesImpl(dir.substr(0, slash))) return false;
    }
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    return IsDirectory(dir);  // made meanwhile by someone else: fine
}

[[noreturn]] void Raise(const std::string& what, const Path& path, int code) {
    throw PlatformError(what + " '" + path + "': " + SystemErrorText(static_cast<std::uint32_t>(code)),
                        static_cast<std::uint32_t>(code), path);
}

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

// The folder part of `path` with its final "/", for a relative link read there: "" for a bare
// name.
Path FolderWithSlash(const Path& path) {
    const auto slash = LastDelimiter(path);
    return slash == Path::npos ? Path() : path.substr(0, slash + 1);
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

bool RemoveDir(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::RemoveDir, path)) return Refuse();
    return ::rmdir(path.c_str()) == 0;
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
    return detail::DeletionsPretended() || ::unlink(path.c_str()) == 0;
}

namespace {

// Renames `from` to `to` unless something stands at `to` (EEXIST then).
bool RenameNoReplace(const Path& from, const Path& to) {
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

}  // namespace

bool RenameFile(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::RenameFile, from)) return Refuse();
    if (HeldElsewhere(from)) return false;
    return RenameNoReplace(from, to);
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

std::optional<std::vector<FolderEntry>> ListFolder(const Path& path) {
    CountFileSystemCall();
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return std::nullopt;
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(folder);
        if (!e) break;
        FolderEntry entry{e->d_name, FileKind::Missing, false};
        if (entry.name == "." || entry.name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.link = S_ISLNK(st.st_mode);
            entry.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                         : S_ISDIR(st.st_mode) ? FileKind::Directory
                                               : FileKind::Other;
        }
        entries.push_back(std::move(entry));
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    return entries;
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

std::optional<std::uint64_t> FreeRoom(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::Stat, path)) {
        errno = EIO;
        return std::nullopt;
    }
    struct statvfs fs {};
    int result;
    do {
        result = ::statvfs(path.empty() ? "." : path.c_str(), &fs);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::nullopt;
    const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;  // root may take the reserve
    return blocks * static_cast<std::uint64_t>(fs.f_frsize);
}

PathStatus StatPath(const Path& path) {
    CountFileSystemCall();
    PathStatus status;
    if (Injected(Facility::Stat, path)) {
        status.error = EIO;
        return status;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        status.error = static_cast<std::uint32_t>(errno);
        return status;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) {
        status.link = true;
        status.error = static_cast<std::uint32_t>(errno);
        return status;
    }
    status = StatusOf(st);
    status.link = status.nameIsLink = link;
    return status;
}

std::optional<Path> FollowLinks(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::FollowLinks, path)) {
        errno = EIO;
        return std::nullopt;
    }
    Path at = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) >= target.size()) {  // grew meanwhile: read it again
            --hops;
            continue;
        }
        const Path next(target.data(), static_cast<std::size_t>(n));
        at = next.starts_with('/') ? next : FolderWithSlash(at) + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

// --- open files ------------------------------------------------------------------------------

struct File::Impl {
    int fd = -1;
    Path path;  // the name it was opened under; an unnamed file's intended name until Link
    bool unnamed = false;
    std::optional<PathStatus> opened;  // what Open found the file to be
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
    // Not blocking: a FIFO opened for reading would wait for a writer.
    int flags = O_CLOEXEC | O_NOCTTY;
    bool truncate = false;
    switch (mode) {
    case OpenMode::ReadOnly:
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
        auto impl = std::make_unique<Impl>();
        impl->fd = fd;
        impl->path = path;
        File file(std::move(impl));  // closes the descriptor on the ways out below

        struct stat st {};
        if (::fstat(fd, &st) != 0) Raise("cannot open", path, errno);
        if (S_ISDIR(st.st_mode)) Raise("cannot open", path, EISDIR);  // O_RDONLY opens folders
        // A regular file reads the same either way; a FIFO or a device must block again.
        if ((flags & O_NONBLOCK) && !S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // As on Windows, the read-only check comes before the sharing check.
        if (mode != OpenMode::ReadOnly && mode != OpenMode::ReadShared && IsReadOnlyFile(st))
            Raise("cannot open for writing", path, EACCES);
        file.impl_->opened = StatusOf(st);
        if (mode == OpenMode::ReadShared) return file;
        if (!LockExclusive(fd, st)) Raise("cannot open (in use by another process)", path, errno);
        // The lock holds the file that was opened; the name must still lead to it.
        struct stat now {};
        if (S_ISREG(st.st_mode) && mode != OpenMode::CreateNew &&
            (::stat(path.c_str(), &now) != 0 || !SameFile(now, st))) {
            if (attempt < 8) continue;
            Raise("cannot open (in use by another process)", path, EWOULDBLOCK);
        }
        if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) Raise("cannot empty", path, errno);
        return file;
    }
}

std::optional<File> File::OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions) {
    CountFileSystemCall();
    if (Injected(Facility::OpenUnnamed, intended) || detail::UnnamedFilesRefused()) return std::nullopt;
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
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->path = intended;
    impl->unnamed = true;
    File file(std::move(impl));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)  // a new regular file
        if (errno != EINTR) Raise("cannot create", intended, errno);
    return file;
}

std::optional<File> File::StandardInput(const Path& name) {
    CountFileSystemCall();
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->path = name;
    return File(std::move(impl));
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

namespace {

// Reads up to `count` bytes with `call(at, n, done)` (read or pread of n bytes into `at`, `done`
// bytes being in already), to the end of the file.
template <class Call>
std::size_t ReadAll(File::Impl& f, void* buffer, std::size_t count, Call call) {
    if (Injected(Facility::Read, f.path)) Raise("cannot read", f.path, EIO);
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
    }
    return done;
}

// Writes all `count` bytes with `call(at, n, done)` (write or pwrite); a write that stores fewer
// raises. An injected short write stores the first half, as a disk that fills up meanwhile would.
template <class Call>
void WriteAll(File::Impl& f, const void* buffer, std::size_t count, Call call) {
    const bool full = Injected(Facility::Write, f.path);
    const std::size_t storable = full ? count / 2 : count;
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < storable) {
        const ssize_t n = call(p + done, storable - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("cannot write", f.path, errno);
        }
        if (n == 0) Raise("cannot write", f.path, ENOSPC);  // nothing stored: a full disk
        done += static_cast<std::size_t>(n);
    }
    if (full) Raise("cannot write", f.path, ENOSPC);
}

}  // namespace

std::size_t File::Read(void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = Require(impl_, "read");
    return ReadAll(f, buffer, count, [&](char* at, std::size_t n, std::size_t) { return ::read(f.fd, at, n); });
}

std::size_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
    CountFileSystemCall();
    auto& f = Require(impl_, "read");
    return ReadAll(f, buffer, count, [&](char* at, std::size_t n, std::size_t done) {
        return ::pread(f.fd, at, n, static_cast<off_t>(offset + done));
    });
}

void File::Write(const void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = Require(impl_, "write");
    WriteAll(f, buffer, count, [&](const char* at, std::size_t n, std::size_t) { return ::write(f.fd, at, n); });
}

void File::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) {
    CountFileSystemCall();
    auto& f = Require(impl_, "write");
    WriteAll(f, buffer, count, [&](const char* at, std::size_t n, std::size_t done) {
        return ::pwrite(f.fd, at, n, static_cast<off_t>(offset + done));
    });
}

std::uint64_t File::Position() const {
    CountFileSystemCall();
    auto& f = Require(impl_, "position");
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0) Raise("cannot read the position in", f.path, errno);
    return static_cast<std::uint64_t>(at);
}

void File::SetPosition(std::uint64_t offset) {
    CountFileSystemCall();
    auto& f = Require(impl_, "position");
    if (::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) Raise("cannot set the position in", f.path, errno);
}

void File::FlushToDisk() {
    CountFileSystemCall();
    auto& f = Require(impl_, "flush");
    if (Injected(Facility::Flush, f.path)) Raise("cannot flush", f.path, EIO);
    if (::fsync(f.fd) != 0) Raise("cannot flush", f.path, errno);
}

void File::Close() {
    CountFileSystemCall();
    if (!impl_ || impl_->fd < 0) return;                        // closing twice is harmless
    const bool fails = Injected(Facility::Close, impl_->path);  // after closing, as close(2) fails
    const int fd = impl_->fd;
    impl_->fd = -1;  // the descriptor is gone whatever close answers
    if (::close(fd) != 0 && errno != EINTR) Raise("cannot close", impl_->path, errno);
    if (fails) Raise("cannot close", impl_->path, EIO);
}

PathStatus File::OpenedStatus() const {
    auto& f = Require(impl_, "status");
    return f.opened ? *f.opened : Status();
}

PathStatus File::Status() const {
    CountFileSystemCall();
    auto& f = Require(impl_, "status");
    if (Injected(Facility::Status, f.path)) Raise("cannot look at", f.path, EIO);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) Raise("cannot look at", f.path, errno);
    return StatusOf(st);
}

void File::Link(const Path& path, bool durable) {
    CountFileSystemCall();
    auto& f = Require(impl_, "link");
    if (Injected(Facility::Link, path)) Raise("cannot create", path, EIO);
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

namespace {

// The names of the extended attributes of `fd`, or nothing (errno set) when they cannot be read.
std::optional<std::vector<std::string>> AttributeNames(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return std::nullopt;
        std::vector<char> list(static_cast<std::size_t>(size) + 1);
        const ssize_t n = ::flistxattr(fd, list.data(), list.size() - 1);
        if (n < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (n < 0) return std::nullopt;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
            const std::string name(list.data() + i);
            i += name.size() + 1;
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }
}

// Copies one extended attribute; 0, or the errno of what failed.
int CopyAttribute(int from, int to, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        std::vector<char> value(static_cast<std::size_t>(size) + 1);
        const ssize_t n = ::fgetxattr(from, name.c_str(), value.data(), value.size() - 1);
        if (n < 0 && errno == ERANGE) continue;
        if (n < 0) return errno;
        return ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) == 0 ? 0 : errno;
    }
}

}  // namespace

CarryReport File::CarryOver(const File& source) {
    CountFileSystemCall();
    auto& f = Require(impl_, "carry over");
    const auto& s = Require(source.impl_, "carry over");
    if (Injected(Facility::CarryOver, f.path)) Raise("cannot set the permissions of", f.path, EIO);
    CarryReport report;
    struct stat from {
    }, to{};
    if (::fstat(s.fd, &from) != 0) Raise("cannot look at", s.path, errno);
    if (::fstat(f.fd, &to) != 0) Raise("cannot look at", f.path, errno);
    const auto reason = [](int code) { return ": " + SystemErrorText(static_cast<std::uint32_t>(code)); };

    // The owner first: changing it may clear set-user-ID, which the permission bits then set.
    bool ownerKept = to.st_uid == from.st_uid, groupKept = to.st_gid == from.st_gid;
    if (!ownerKept || !groupKept) {
        if (::fchown(f.fd, from.st_uid, from.st_gid) == 0) {
            ownerKept = groupKept = true;
        } else {
            const int code = errno;
            if (!groupKept && ::fchown(f.fd, static_cast<uid_t>(-1), from.st_gid) == 0) groupKept = true;
            if (!ownerKept)
                report.notCarried.push_back("its owner (uid " + std::to_string(from.st_uid) + ")" + reason(code));
            if (!groupKept)
                report.notCarried.push_back("its group (gid " + std::to_string(from.st_gid) + ")" + reason(code));
        }
    }
    // Extended attributes, POSIX ACLs (system.posix_acl_access) among them.
    if (const auto names = AttributeNames(s.fd)) {
        for (const auto& name : *names)
            if (const int code = CopyAttribute(s.fd, f.fd, name))
                report.notCarried.push_back("its extended attribute " + name + reason(code));
    } else if (errno != ENOTSUP) {
        report.notCarried.push_back("its extended attributes" + reason(errno));
    }
    mode_t mode = from.st_mode & 07777;
    if ((!ownerKept || !groupKept) && (mode & (S_ISUID | S_ISGID))) {
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
        report.notCarried.push_back("its set-user-ID and set-group-ID bits, as its owner or group could not be kept");
    }
    if (::fchmod(f.fd, mode) != 0) Raise("cannot set the permissions of", f.path, errno);
    return report;
}

void File::SetPermissions(std::uint32_t mode) {
    CountFileSystemCall();
    auto& f = Require(impl_, "set permissions");
    if (Injected(Facility::SetPermissions, f.path)) Raise("cannot set the permissions of", f.path, EIO);
    if (::fchmod(f.fd, static_cast<mode_t>(mode & 07777)) != 0) Raise("cannot set the permissions of", f.path, errno);
}

std::uint32_t NewFilePermissions(std::uint32_t requested) {
    requested &= 0777;
    // Linux shows the umask in /proc/self/status; reading it with umask(2) changes it for an
    // instant, for every thread, so that way is taken only without /proc. Read at every call: a
    // caller may change its umask between two jobs.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        std::size_t size = 0;
        ssize_t n = 0;
        while (size < sizeof text - 1 && (n = ::read(fd, text + size, sizeof text - 1 - size)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            size += static_cast<std::size_t>(n);
        }
        ::close(fd);
        text[size] = '\0';
        unsigned mask = 0;
        if (const char* line = std::strstr(text, "\nUmask:"); line && std::sscanf(line, "\nUmask: %o", &mask) == 1)
            return requested & ~mask;
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return requested & ~static_cast<unsigned>(mask);
}

bool DeleteHeldFile(const Path& path, File& held) {
    CountFileSystemCall();
    if (Injected(Facility::DeleteFile, path)) return Refuse();
    struct stat st {
    }, mine{};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (IsReadOnlyFile(st)) {
        errno = EACCES;
        return false;
    }
    if (!held.impl_ || held.impl_->fd < 0 || ::fstat(held.impl_->fd, &mine) != 0 || !SameFile(st, mine)) {
        errno = ENOENT;  // the name leads elsewhere now: not the file this job read
        return false;
    }
    if (!detail::DeletionsPretended() && ::unlink(path.c_str()) != 0) return false;
    // Believed only once the name no longer leads to the file.
    if (::stat(path.c_str(), &st) == 0 && SameFile(st, mine)) {
        errno = EEXIST;
        return false;
    }
    return true;
}

bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable) {
    CountFileSystemCall();
    if (Injected(Facility::ReplaceFile, from)) return Refuse();
    struct stat target {
    }, mine{}, named{}, held{};
    const bool targetThere = ::stat(to.c_str(), &target) == 0;
    if (targetThere && IsReadOnlyFile(target)) {
        errno = EACCES;
        return false;
    }
    if (!output.impl_ || output.impl_->fd < 0 || ::fstat(output.impl_->fd, &mine) != 0 ||
        ::stat(from.c_str(), &named) != 0 || !SameFile(mine, named)) {
        errno = ENOENT;
        return false;
    }
    if (heldTarget) {
        if (!targetThere || !heldTarget->impl_ || heldTarget->impl_->fd < 0 ||
            ::fstat(heldTarget->impl_->fd, &held) != 0 || !SameFile(target, held)) {
            errno = ENOENT;
            return false;
        }
    } else if (targetThere && HeldElsewhere(to)) {
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    if (durable) SyncFolder(FolderOf(to));
    return true;
}

bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable) {
    CountFileSystemCall();
    if (Injected(Facility::RenameFile, from)) return Refuse();
    struct stat mine {
    }, named{};
    if (!output.impl_ || output.impl_->fd < 0 || ::fstat(output.impl_->fd, &mine) != 0 ||
        ::stat(from.c_str(), &named) != 0 || !SameFile(mine, named)) {
        errno = ENOENT;
        return false;
    }
    if (!RenameNoReplace(from, to)) return false;
    if (durable) SyncFolder(FolderOf(to));
    return true;
}

std::uint32_t ErrorCodeOf(Condition condition) {
    switch (condition) {
    case Condition::NotFound: return ENOENT;
    case Condition::IsFolder: return EISDIR;
    case Condition::InUse: return EWOULDBLOCK;
    case Condition::ReadOnly: return EACCES;
    case Condition::Exists: return EEXIST;
    case Condition::Cancelled: return ECANCELED;
    case Condition::Changed: return EBUSY;
    case Condition::NotRegular:
    case Condition::SameFile: return EINVAL;
    }
    return EINVAL;
}

// --- time, process, text ---------------------------------------------------------------------

namespace {

// The first line of a file, or "".
std::string FirstLine(const std::string& path) {
    std::string line;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, f)) line = buffer;
        std::fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// Processors that a CPU quota of `quota` per `period` microseconds allows, rounded up; 0 for
// none set.
unsigned QuotaProcessors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<unsigned>((quota + period - 1) / period);
}

// The tightest CPU quota of the cgroups of this process: cgroup v2 (cpu.max, along the path to
// the root), else v1 (cpu.cfs_quota_us of the cpu controller's group); 0 for none.
unsigned CgroupProcessors() {
    unsigned tightest = 0;
    const auto take = [&](unsigned n) {
        if (n != 0 && (tightest == 0 || n < tightest)) tightest = n;
    };
    FILE* groups = std::fopen("/proc/self/cgroup", "re");
    if (!groups) return 0;
    char line[1024];
    while (std::fgets(line, sizeof line, groups)) {
        std::string entry = line;
        while (!entry.empty() && entry.back() == '\n') entry.pop_back();
        const auto first = entry.find(':'), second = entry.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string group = entry.substr(second + 1);
        if (controllers.empty()) {  // v2: "0::/path"
            for (;;) {
                long long quota = 0, period = 0;
                const std::string max = FirstLine("/sys/fs/cgroup" + group + "/cpu.max");
                if (std::sscanf(max.c_str(), "%lld %lld", &quota, &period) == 2) take(QuotaProcessors(quota, period));
                if (group.empty() || group == "/") break;
                group = group.substr(0, group.find_last_of('/'));
            }
        } else if ((',' + controllers + ',').find(",cpu,") != std::string::npos) {
            for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                const std::string base = std::string(root) + (group == "/" ? "" : group);
                const long long quota = std::atoll(FirstLine(base + "/cpu.cfs_quota_us").c_str());
                const long long period = std::atoll(FirstLine(base + "/cpu.cfs_period_us").c_str());
                take(QuotaProcessors(quota, period));
            }
        }
    }
    std::fclose(groups);
    return tightest;
}

}  // namespace

struct Thread::Impl {
    Entry entry;
    void* argument;
    pthread_t id{};
    bool running = false;
};

namespace {

void* RunThread(void* impl) {
    const auto& thread = *static_cast<const Thread::Impl*>(impl);
    thread.entry(thread.argument);
    return nullptr;
}

}  // namespace

std::optional<Thread> Thread::Start(Entry entry, void* argument) {
    auto impl = std::make_unique<Impl>(Impl{entry, argument});
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, StackBytes);
        if (error == 0) error = ::pthread_create(&impl->id, &attributes, RunThread, impl.get());
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    impl->running = true;
    return Thread(std::move(impl));
}

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread::~Thread() { Join(); }

void Thread::Join() noexcept {
    if (!impl_ || !impl_->running) return;
    ::pthread_join(impl_->id, nullptr);
    impl_->running = false;
}

unsigned UsableProcessors() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) count = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    const unsigned quota = CgroupProcessors();
    if (quota != 0 && quota < count) count = quota;
    return count == 0 ? 1 : count;
}

namespace detail {
void DeletePathNow(const char* path) noexcept { ::unlink(path); }
void PauseBriefly() noexcept {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}
}  // namespace detail

static_assert(sizeof(sigset_t) <= 128, "PendingFileGuard::saved_ holds a signal mask");

PendingFileGuard::PendingFileGuard() noexcept {
    ++detail::pending_guards;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, reinterpret_cast<sigset_t*>(saved_));
    if (detail::stopping.load()) {  // the process is ending: no new named file
        --detail::pending_guards;
        for (;;) detail::PauseBriefly();
    }
}

PendingFileGuard::~PendingFileGuard() {
    --detail::pending_guards;
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

LocalTime Now() {
    if (const auto fixed = detail::FixedClock()) return *fixed;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &local);
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec > 59 ? 59 : local.tm_sec,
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

std::string SystemErrorText(std::uint32_t code) { return std::generic_category().message(static_cast<int>(code)); }

std::uint32_t LastErrorCode() { return static_cast<std::uint32_t>(errno); }
void SetLastErrorCode(std::uint32_t code) { errno = static_cast<int>(code); }

}  // namespace vexo::platform
