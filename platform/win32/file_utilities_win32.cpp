// The Win32 backend's file utilities and folders (backend.h): existence, folders made and
// removed, deletion, attributes, a folder's entries, identities, status, free room and links
// followed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

namespace {

bool IsRegular(const Path& path) {
    const DWORD a = AttributesOf(path);
    return a != kInvalidAttributes && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const Path& path) {
    const DWORD a = AttributesOf(path);
    return a != kInvalidAttributes && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// --- path structure for ForceDirectories, double-byte aware ----------------------------------

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The separators of a path to create are "\" and "/", as the system takes both.
constexpr PathRules kFolderRules{&IsSeparator, &IsLeadByte};

struct PathWalker {
    const Path& path;
    // Skips one path component from i to the next separator (or the end).
    std::size_t SkipComponent(std::size_t i) const { return NextDelimiter(path, i, kFolderRules); }
    std::size_t SkipSeparator(std::size_t i) const { return i < path.size() && IsSeparator(path[i]) ? i + 1 : i; }
};

bool StartsWithNoCase(const Path& path, std::size_t at, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (path.size() < at + n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        char c = path[at + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '/') c = '\\';
        if (c != prefix[k]) return false;
    }
    return true;
}

bool IsDriveAt(const Path& path, std::size_t at) {
    if (path.size() < at + 2 || path[at + 1] != ':') return false;
    const char c = path[at];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the root of `path`, trailing separator included when present: "C:\" 3, "C:" 2
// (drive-relative), "\" 1, "\\server\share\" all of it, "\\?\C:\" 7, "\\?\UNC\server\share\"
// all of it; 0 for a relative path.
std::size_t RootLength(const Path& path, const PathWalker& w) {
    if (StartsWithNoCase(path, 0, "\\\\?\\") || StartsWithNoCase(path, 0, "\\\\.\\")) {
        if (StartsWithNoCase(path, 4, "UNC\\")) {
            std::size_t i = w.SkipComponent(8);       // server
            i = w.SkipComponent(w.SkipSeparator(i));  // share
            return w.SkipSeparator(i);
        }
        if (IsDriveAt(path, 4)) return w.SkipSeparator(6);
        return w.SkipSeparator(w.SkipComponent(4));  // a device or volume name
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t i = w.SkipComponent(2);       // server
        i = w.SkipComponent(w.SkipSeparator(i));  // share
        return w.SkipSeparator(i);
    }
    if (IsDriveAt(path, 0)) return w.SkipSeparator(2);
    if (!path.empty() && IsSeparator(path[0])) return 1;
    return 0;
}

bool ForceDirectoriesImpl(const Path& path) {
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const PathWalker w{path};
    const std::size_t root = RootLength(path, w);
    // Every folder on the way, shortest first: "C:\a\b\" gives "C:\a", "C:\a\b".
    std::vector<Path> levels;
    std::size_t i = root;
    while (i < path.size()) {
        const std::size_t end = w.SkipComponent(i);
        if (end > i) levels.push_back(path.substr(0, end));
        i = w.SkipSeparator(end);
    }
    if (levels.empty()) return IsDirectory(path);  // only a root ("C:\", "\\server\share")
    std::size_t missing = levels.size();
    while (missing > 0 && !IsDirectory(levels[missing - 1])) --missing;
    for (; missing < levels.size(); ++missing) {
        if (!MakeFolder(levels[missing]) && !IsDirectory(levels[missing])) return false;
    }
    return true;
}

}  // namespace

bool FileExists(const Path& path) { return IsRegular(path); }

bool DirectoryExists(const Path& path) { return IsDirectory(path); }

bool CreateDir(const Path& path) {
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return MakeFolder(path) != 0;
}

bool RemoveDir(const Path& path) {
    return (IsLong(path) ? ::RemoveDirectoryW(WidePath(path).c_str()) : ::RemoveDirectoryA(path.c_str())) != 0;
}

bool ForceDirectories(const Path& path) { return ForceDirectoriesImpl(path); }

bool DeleteFile(const Path& path) {
    if (IsReadOnly(path)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return DeletionsPretended() || RemovePath(path) != 0;
}

bool SetNormalAttributes(const Path& path) { return SetAttributes(path, FILE_ATTRIBUTE_NORMAL) != 0; }

std::optional<std::vector<FolderEntry>> ListFolder(const Path& path) {
    WIN32_FIND_DATAA found{};
    const HANDLE h = ::FindFirstFileA(JoinPath(path, "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // A drive's root holds no "." and "..": it may be empty.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
        FolderEntry entry{found.cFileName, FileKind::Regular, false};
        if (entry.name == "." || entry.name == "..") continue;
        entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (entry.link)
            entry.kind = FileKind::Other;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.kind = FileKind::Directory;
        entries.push_back(std::move(entry));
    } while (::FindNextFileA(h, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(h);
    if (error != ERROR_NO_MORE_FILES) {
        ::SetLastError(error);
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    return entries;
}

std::optional<FileId> GetFileId(const Path& path) {
    // Desired access 0: a query of attributes only, which no share mode of another handle
    // blocks. Backup semantics let folders open too.
    const HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!ok) {
        ::SetLastError(error);
        return std::nullopt;
    }
    return FileId{info.dwVolumeSerialNumber,
                  static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

namespace {

// Where the handle `h` opened for `path` ends, when that is another path than `path` made
// absolute (a link followed): the final path without its "\\?\" where it is short enough for
// the ANSI calls. Nothing when it is the same path, or cannot be had (always on Windows XP,
// which has no symbolic links of files).
std::optional<Path> FinalPathOf(HANDLE h, const Path& path) {
    char final[4096];
    const DWORD n = detail::FinalPathNameByHandle(h, final, sizeof final);
    if (n == 0 || n >= sizeof final) return std::nullopt;
    Path result(final, n);
    if (result.rfind("\\\\?\\UNC\\", 0) == 0)
        result = "\\\\" + result.substr(8);
    else if (result.rfind("\\\\?\\", 0) == 0 && result.size() - 4 < kLongPath)
        result = result.substr(4);
    char full[4096];
    const DWORD m = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (m > 0 && m < sizeof full && ::lstrcmpiA(full, result.c_str()) == 0) return std::nullopt;
    return result;
}

// Whether the file of `path`, whose handle ends at `final`, has another file name there than
// `path` in its long form: a link of another name (Windows shows a Unix link under Wine as a
// plain file). A mapped or substituted drive ends at the same file name.
bool EndsUnderAnotherName(const Path& path, const Path& final) {
    char longForm[4096];
    const DWORD n = ::GetLongPathNameA(path.c_str(), longForm, sizeof longForm);
    const Path named = n > 0 && n < sizeof longForm ? Path(longForm, n) : path;
    const auto nameOf = [](const Path& p) {
        const auto at = LastDelimiter(p, SeparatorRules());
        return at == Path::npos ? p : p.substr(at + 1);
    };
    return ::lstrcmpiA(nameOf(named).c_str(), nameOf(final).c_str()) != 0;
}

}  // namespace

std::optional<std::uint64_t> FreeRoom(const Path& path) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExA(path.empty() ? nullptr : path.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

PathStatus StatPath(const Path& path) {
    PathStatus status;
    const DWORD a = AttributesOf(path);
    if (a == kInvalidAttributes) {
        status.error = ::GetLastError();
        return status;
    }
    status.kind = (a & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
    status.readOnly = status.kind == FileKind::Regular && (a & FILE_ATTRIBUTE_READONLY);
    // Desired access 0, as GetFileId: no share mode of another handle stands in the way.
    const HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(h, &info)) {
            status.id = FileId{info.dwVolumeSerialNumber,
                               static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
            status.links = info.nNumberOfLinks;
            status.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        }
        if (status.kind == FileKind::Regular && ::GetFileType(h) != FILE_TYPE_DISK) status.kind = FileKind::Other;
        const auto final = FinalPathOf(h, path);
        status.link = final.has_value();
        status.nameIsLink = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (final && EndsUnderAnotherName(path, *final));
        ::CloseHandle(h);
    }
    return status;
}

// A symbolic link (or junction; under Wine a Unix symbolic link, which Wine shows as a plain
// file) is told by the path that its handle ends at.
std::optional<Path> FollowLinks(const Path& path) {
    const HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return path;  // nothing there to follow
    const auto final = FinalPathOf(h, path);
    ::CloseHandle(h);
    return final ? *final : path;
}

}  // namespace detail

}  // namespace vexo::platform
