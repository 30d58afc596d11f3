// The POSIX backend's file utilities and folders (backend.h): existence, folders made and
// removed, deletion, a folder's entries, identities, status, free room and links followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace {

// This follows links, so a link whose target is gone counts as absent; on failure errno stays as
// stat set it.
bool StatOf(const Path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool IsRegular(const Path& path) {
    struct stat st {};
    return StatOf(path, st) && S_ISREG(st.st_mode);
}

bool IsDirectory(const Path& path) {
    struct stat st {};
    return StatOf(path, st) && S_ISDIR(st.st_mode);
}

// The folder part of `path` with its final "/", for a relative link read there: "" for a bare
// name.
Path FolderWithSlash(const Path& path) {
    // The slash is kept so that a link's target can be appended directly: "a/b" gives "a/", and
    // "/x" gives "/".
    const auto slash = LastDelimiter(path);
    return slash == Path::npos ? Path() : path.substr(0, slash + 1);
}

}  // namespace

namespace detail {

bool FileExists(const Path& path) { return IsRegular(path); }

bool DirectoryExists(const Path& path) { return IsDirectory(path); }

bool CreateDir(const Path& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool RemoveDir(const Path& path) { return ::rmdir(path.c_str()) == 0; }

// Uses lstat, so a link is judged and removed itself, never its target. The read-only test has to
// be made here because unlink asks for write permission on the folder, not on the file.
bool DeleteFile(const Path& path) {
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
    // Pretended deletions skip only the unlink; every refusal above still applies.
    return DeletionsPretended() || ::unlink(path.c_str()) == 0;
}

std::optional<std::vector<FolderEntry>> ListFolder(const Path& path) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return std::nullopt;
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because the fstatat below may have set it.
        errno = 0;
        const dirent* e = ::readdir(folder);
        if (!e) break;
        FolderEntry entry{e->d_name, FileKind::Missing, false};
        if (entry.name == "." || entry.name == "..") continue;
        struct stat st {};
        // An entry that cannot be looked at, perhaps deleted since it was read, stays in the list
        // with kind Missing. A link is not followed: its kind is Other and its link flag is set.
        if (::fstatat(::dirfd(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.link = S_ISLNK(st.st_mode);
            entry.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                         : S_ISDIR(st.st_mode) ? FileKind::Directory
                                               : FileKind::Other;
        }
        entries.push_back(std::move(entry));
    }
    // Kept before closedir, which may change errno.
    const int error = errno;
    ::closedir(folder);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    // readdir promises no order; sorting by name makes the result repeatable.
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    return entries;
}

std::optional<FileId> GetFileId(const Path& path) {
    struct stat st {};
    if (!StatOf(path, st)) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::uint64_t> FreeRoom(const Path& path) {
    struct statvfs fs {};
    int result;
    do {
        result = ::statvfs(path.empty() ? "." : path.c_str(), &fs);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::nullopt;
    const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;  // root may take the reserve
    return blocks * static_cast<std::uint64_t>(fs.f_frsize);
}

PathStatus StatAt(int folder, const Path& path) {
    PathStatus status;
    struct stat st {};
    if (::fstatat(folder, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        status.error = static_cast<std::uint32_t>(errno);
        return status;
    }
    const bool link = S_ISLNK(st.st_mode);
    // The second look follows the link and overwrites st, so the status describes the target. If
    // the target cannot be reached, the caller gets the error with link set.
    if (link && ::fstatat(folder, path.c_str(), &st, 0) != 0) {
        status.link = true;
        status.error = static_cast<std::uint32_t>(errno);
        return status;
    }
    status = StatusOf(st);
    // Set after StatusOf, whose result replaces the whole status.
    status.link = status.nameIsLink = link;
    return status;
}

PathStatus StatPath(const Path& path) { return StatAt(AT_FDCWD, path); }

std::optional<Path> FollowLinks(const Path& path) {
    Path at = path;
    // A chain of 40 links still resolves, as the round with hops at 40 finds the file; a 41st
    // link, or a loop, ends in ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        // A name that lstat cannot find is returned as it stands, so a dangling link yields the
        // path it points to, not a failure.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // One byte more than the reported length: for a length of 5 the buffer holds 6, so a
        // result of 6 may be cut short and is read again.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) >= target.size()) {  // grew meanwhile: read it again
            --hops;
            continue;
        }
        const Path next(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "a/b/l" pointing to "../c" becomes
        // "a/b/../c", with the ".." left for the system to resolve.
        at = next.starts_with('/') ? next : FolderWithSlash(at) + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

}  // namespace detail

}  // namespace vexo::platform
