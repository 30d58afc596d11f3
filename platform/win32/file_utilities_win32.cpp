// The Win32 backend's file utilities and folders (backend.h): existence, folders made and
// removed, deletion, a folder's entries, identities, status, free room and links followed.
#include <algorithm>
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

bool DeleteFile(const Path& path) {
    if (IsReadOnly(path)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return DeletionsPretended() || RemovePath(path) != 0;
}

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
