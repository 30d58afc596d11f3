// Win32 backend (the win32 preset, mingw-w64 i686; tests under Wine).
//
// - Paths are 8-bit strings in the calling thread's ANSI code page, handed to the ANSI calls
//   (GetFileAttributesA, CreateFileA, ...) unchanged. A path of 248 bytes or more (the limit of
//   a folder's name; MAX_PATH for a file's) goes to the wide calls instead, widened as the ANSI
//   calls would (CP_ACP, or the OEM code page after SetFileApisToOEM), made absolute and
//   prefixed with "\\?\", so that the temporary name beside a long destination, 22
//   characters longer, can still be made.
// - "No sharing" is share mode 0 on every CreateFileA that opens a file's content. A File's
//   handle is opened for overlapped I/O, so that the threads of a job read and write it at once
//   (File::Impl).
// - Failed utilities answer false and leave GetLastError set; File raises PlatformError
//   carrying GetLastError().
// - The read-only attribute is checked here before the calls that Windows refuses for a
//   read-only file with ERROR_ACCESS_DENIED but Wine 8 lets through: ReplaceFile's target
//   (MoveFileEx would replace it), the write opens of File::Open and CreateEmptyFile (Wine
//   running as root opens and empties the file). DeleteFile checks it too; Wine refuses that
//   one by itself as Windows does.
// - GetFileId opens the path with desired access 0 (no data access), which Windows and Wine
//   both let through while another handle holds the file with share mode 0: a share mode
//   governs only openers that ask for read, write or delete access (platform_test checks it;
//   FILE_READ_ATTRIBUTES passes too, GENERIC_READ fails with ERROR_SHARING_VIOLATION). No
//   fallback is needed; FindFirstFile would be none anyway, as it yields no file index.
// - ForceDirectories walks the path one level at a time, double-byte aware (a trail byte 5C is
//   no backslash), takes "\" and "/" as separators as the system does, and never tries to
//   create a root: "C:\", "C:", "\", "\\server\share", "\\?\C:\", "\\?\UNC\server\share".
// - Each public function asks the fault-injection hook (platform_internal.h) once, right after
//   counting the call; only the test variant of the layer has one.
// - Note: AnsiToUtf16/Utf16ToAnsi use the thread's code page (CP_THREAD_ACP), while the ANSI
//   file calls interpret their bytes in the process's code page (CP_ACP); the two differ only
//   when the host has changed the thread's locale.
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include "platform/win32/win32_internal.h"

#include <process.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

namespace vexo::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

namespace {

using detail::CountFileSystemCall;
using detail::Injected;
using faults::Facility;

// How an injected failure of a file utility answers (fault_injection.h).
bool Refuse() {
    ::SetLastError(ERROR_GEN_FAILURE);
    return false;
}

constexpr DWORD kInvalidAttributes = INVALID_FILE_ATTRIBUTES;

// --- the system's file calls, for short and long paths ---------------------------------------

constexpr std::size_t kLongPath = 248;

bool IsLong(const Path& path) { return path.size() >= kLongPath; }

// `path` for the wide calls: "\\?\C:\...", or "\\?\UNC\server\share\..." for a network path.
std::wstring WidePath(const Path& path) {
    const std::wstring wide = detail::Widen(::AreFileApisANSI() ? CP_ACP : CP_OEMCP, 0, path).value_or(L"");
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(got < size ? got : 0);
    if (full.empty()) return wide;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

DWORD AttributesOf(const Path& path) {
    return IsLong(path) ? ::GetFileAttributesW(WidePath(path).c_str()) : ::GetFileAttributesA(path.c_str());
}

HANDLE OpenPath(const Path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (IsLong(path)) return ::CreateFileW(WidePath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    return ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

BOOL MakeFolder(const Path& path) {
    return IsLong(path) ? ::CreateDirectoryW(WidePath(path).c_str(), nullptr)
                        : ::CreateDirectoryA(path.c_str(), nullptr);
}

BOOL RemovePath(const Path& path) {
    return IsLong(path) ? ::DeleteFileW(WidePath(path).c_str()) : ::DeleteFileA(path.c_str());
}

BOOL MovePath(const Path& from, const Path& to, DWORD flags) {
    if (IsLong(from) || IsLong(to)) return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags);
    return ::MoveFileExA(from.c_str(), to.c_str(), flags);
}

BOOL SetAttributes(const Path& path, DWORD attributes) {
    return IsLong(path) ? ::SetFileAttributesW(WidePath(path).c_str(), attributes)
                        : ::SetFileAttributesA(path.c_str(), attributes);
}

bool IsRegular(const Path& path) {
    const DWORD a = AttributesOf(path);
    return a != kInvalidAttributes && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const Path& path) {
    const DWORD a = AttributesOf(path);
    return a != kInvalidAttributes && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnly(const Path& path) {
    const DWORD a = AttributesOf(path);
    return a != kInvalidAttributes && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY);
}

UINT ThreadAnsiCodePage() {
    DWORD cp = 0;
    if (::GetLocaleInfoW(::GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&cp), sizeof(cp) / sizeof(WCHAR)) > 0 &&
        cp != 0)
        return static_cast<UINT>(cp);
    return ::GetACP();  // a Unicode-only locale has no ANSI code page: CP_THREAD_ACP uses CP_ACP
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

// --- errors ----------------------------------------------------------------------------------

// The system's text for `code` (FormatMessageA), without the characters of `trailing` at its
// end; empty when the system has none.
std::string SystemText(DWORD code, std::string_view trailing) {
    char* text = nullptr;
    const DWORD n =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : std::string();
    if (text) ::LocalFree(text);
    while (!message.empty() && trailing.find(message.back()) != std::string_view::npos) message.pop_back();
    return message;
}

// The text of a PlatformError: the system's sentence with its code.
std::string SystemMessage(DWORD code) {
    const std::string message = SystemText(code, "\n\r ");
    return message.empty() ? "error " + std::to_string(code) : message + " (" + std::to_string(code) + ")";
}

[[noreturn]] void Raise(const std::string& what, const Path& path, DWORD code) {
    throw PlatformError(what + " '" + path + "': " + SystemMessage(code), code, path);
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
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return MakeFolder(path) != 0;
}

bool RemoveDir(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::RemoveDir, path)) return Refuse();
    return (IsLong(path) ? ::RemoveDirectoryW(WidePath(path).c_str()) : ::RemoveDirectoryA(path.c_str())) != 0;
}

bool ForceDirectories(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::ForceDirectories, path)) return Refuse();
    return ForceDirectoriesImpl(path);
}

bool DeleteFile(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::DeleteFile, path)) return Refuse();
    if (IsReadOnly(path)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return detail::DeletionsPretended() || RemovePath(path) != 0;
}

bool RenameFile(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::RenameFile, from)) return Refuse();
    return MovePath(from, to, 0) != 0;
}

namespace {

// The identity of the file a handle has open.
std::optional<FileId> IdentityOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// The identity of the file at `path`, opened with no access, which no share mode blocks.
std::optional<FileId> IdentityAt(const Path& path) {
    const HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto id = IdentityOf(h);
    ::CloseHandle(h);
    return id;
}

// MoveFileEx with replace-existing and write-through. A target that any other handle holds
// cannot be replaced; the error says "access denied" either way. One held without sharing
// (another job) is said as the sharing violation it is, at once; one that some other program
// has open for a moment (an indexer, a virus scanner, a look at its attributes) is given a few
// short tries to be closed again. With `expected` (a job replacing the source it has claimed,
// ClaimFile), the target must still be that file before each try, so that a job that has let
// go of its source never replaces another job's result, and a holder is waited for too.
bool MoveOver(const Path& from, const Path& to, const std::optional<FileId>& expected, bool durable = true) {
    for (int attempt = 0;; ++attempt) {
        if (expected && IdentityAt(to) != expected) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        if (MovePath(from, to, MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0))) return true;
        if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
        const HANDLE h = OpenPath(to, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL);
        const DWORD probe = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        // A job that replaces its own source owns its claim, so another job that holds the file
        // only looks and lets go: worth waiting for.
        if ((probe == ERROR_SHARING_VIOLATION && !expected) || attempt == 9) {
            ::SetLastError(probe == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
            return false;
        }
        ::Sleep(static_cast<DWORD>(5 << (attempt < 3 ? attempt : 3)));
    }
}

}  // namespace

bool ReplaceFile(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::ReplaceFile, from)) return Refuse();
    if (IsReadOnly(to)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return MoveOver(from, to, std::nullopt);
}

bool SetNormalAttributes(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::SetNormalAttributes, path)) return Refuse();
    return SetAttributes(path, FILE_ATTRIBUTE_NORMAL) != 0;
}

bool CreateEmptyFile(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::CreateEmptyFile, path)) return Refuse();
    if (IsReadOnly(path)) {  // Windows refuses it; Wine running as root would empty it
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const HANDLE h = OpenPath(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    return ::CloseHandle(h) != 0;
}

std::optional<std::vector<FolderEntry>> ListFolder(const Path& path) {
    CountFileSystemCall();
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

bool CopyPermissions(const Path& from, const Path& to) {
    CountFileSystemCall();
    if (Injected(Facility::CopyPermissions, to)) return Refuse();
    const DWORD a = AttributesOf(from);
    if (a == kInvalidAttributes) return false;
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD copied = a & kSettable;
    return SetAttributes(to, copied ? copied : FILE_ATTRIBUTE_NORMAL) != 0;
}

std::optional<FileId> GetFileId(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::GetFileId, path)) {
        ::SetLastError(ERROR_GEN_FAILURE);
        return std::nullopt;
    }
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
    CountFileSystemCall();
    if (Injected(Facility::Stat, path)) {
        ::SetLastError(ERROR_GEN_FAILURE);
        return std::nullopt;
    }
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExA(path.empty() ? nullptr : path.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

PathStatus StatPath(const Path& path) {
    CountFileSystemCall();
    PathStatus status;
    if (Injected(Facility::Stat, path)) {
        status.error = ERROR_GEN_FAILURE;
        return status;
    }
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
    CountFileSystemCall();
    if (Injected(Facility::FollowLinks, path)) {
        ::SetLastError(ERROR_GEN_FAILURE);
        return std::nullopt;
    }
    const HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return path;  // nothing there to follow
    const auto final = FinalPathOf(h, path);
    ::CloseHandle(h);
    return final ? *final : path;
}

// --- open files ------------------------------------------------------------------------------

// Every handle of a File is opened for overlapped I/O (FILE_FLAG_OVERLAPPED). Windows runs the
// calls on a handle opened for synchronous I/O one at a time, even those at OVERLAPPED offsets
// of their own, so the threads of a job that read and write one file at their own offsets
// would wait for each other; on an overlapped handle they run at once. Such a handle keeps no
// file position: Read and Write keep it here (position), and every call names its offset and
// waits for its completion on an event. The File keeps one event, taken by one call at a time
// (eventBusy); a call made while another holds it makes an event of its own for the time of
// the call.
struct File::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    Path path;
    HANDLE claim = nullptr;      // this process's named mutex for the file (ClaimFile), owned
    std::uint64_t position = 0;  // where Read and Write go on
    // False for a handle of standard input (StandardInput): a synchronous one that shares its
    // file pointer with the process that opened the file, which SetPosition then moves too.
    bool ownPosition = true;
    std::optional<PathStatus> opened;    // ReadOnly: what Open found the file to be
    HANDLE event = nullptr;              // manual-reset, made by the first call that needs it
    std::atomic<bool> eventBusy{false};  // a call waits on `event`
    ~Impl() {
        ReleaseClaim(claim);
        if (event) ::CloseHandle(event);
    }
    static void ReleaseClaim(HANDLE& claim) noexcept {
        if (!claim) return;
        ::ReleaseMutex(claim);
        ::CloseHandle(claim);
        claim = nullptr;
    }
};

namespace {

// A job's hold of a file across processes, beyond its share mode: a file open without sharing
// cannot be replaced on Windows, so a job must let go of its source just before it replaces it,
// and another job could open the old file in that moment and later replace the result with one
// made from the old content. So every job also owns a named mutex for the file's identity from
// its open until after the replacement (ReplaceByOutput, DeleteHeldFile); a job that finds it
// owned by another fails as if the file were held. False when another owns it; a mutex that
// cannot be made is no refusal.
//
// The name is the file's volume serial, file index and creation time: a file index that the
// system hands to a new file once the old one is gone (as Wine does, with inode numbers)
// comes with another creation time, so a claim that outlives its file for a moment never
// stands in another file's way.
bool ClaimFile(HANDLE file, HANDLE& claim) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return true;
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\vexocrypt-file-%08lx-%08lx%08lx-%08lx%08lx",
                  info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                  info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name);
    if (!mutex) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD owned = ::WaitForSingleObject(mutex, 0);
        if (owned != WAIT_OBJECT_0 && owned != WAIT_ABANDONED) {
            ::CloseHandle(mutex);
            return false;
        }
    }
    claim = mutex;
    return true;
}

File::Impl& Require(const std::unique_ptr<File::Impl>& impl, const char* what) {
    if (!impl || impl->handle == INVALID_HANDLE_VALUE)
        throw PlatformError(std::string(what) + ": the file is not open", ERROR_INVALID_HANDLE);
    return *impl;
}

// The largest piece handed to one ReadFile or WriteFile.
constexpr std::size_t kMaxPiece = 1u << 30;

}  // namespace

namespace {

// What the open file `h` is; raises PlatformError naming `path`.
PathStatus StatusOfHandle(HANDLE h, const Path& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) Raise("cannot look at", path, ::GetLastError());
    PathStatus status;
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                  : ::GetFileType(h) == FILE_TYPE_DISK               ? FileKind::Regular
                                                                     : FileKind::Other;
    status.id =
        FileId{info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    status.links = info.nNumberOfLinks;
    status.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    status.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.modified = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                                info.ftLastWriteTime.dwLowDateTime);
    if (const auto changed = detail::ChangeTimeOf(h)) status.changed = *changed;
    return status;
}

}  // namespace

File File::Open(const Path& path, OpenMode mode) {
    CountFileSystemCall();
    if (Injected(Facility::Open, path)) Raise("cannot open", path, ERROR_GEN_FAILURE);
    DWORD access = GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    DWORD share = 0;
    switch (mode) {
    case OpenMode::ReadOnly: access = GENERIC_READ; break;
    case OpenMode::ReadShared:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case OpenMode::WriteExisting: break;
    case OpenMode::WriteTruncate: disposition = TRUNCATE_EXISTING; break;
    case OpenMode::CreateTruncate: disposition = CREATE_ALWAYS; break;
    case OpenMode::CreateNew:
        disposition = CREATE_NEW;
        share = FILE_SHARE_DELETE;
        break;
    }
    // Windows refuses to write a read-only file; Wine running as root would write it.
    if (access == GENERIC_WRITE && mode != OpenMode::CreateNew && IsReadOnly(path))
        Raise("cannot open for writing", path, ERROR_ACCESS_DENIED);
    const HANDLE h = OpenPath(path, access, share, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    if (h == INVALID_HANDLE_VALUE)
        Raise(mode == OpenMode::CreateNew ? "cannot create" : "cannot open", path, ::GetLastError());
    auto impl = std::make_unique<Impl>();
    impl->handle = h;
    impl->path = path;
    File::Impl& opened = *impl;
    File file(std::move(impl));  // closes the handle on the way out below
    if (mode != OpenMode::CreateNew && mode != OpenMode::ReadShared && !ClaimFile(h, opened.claim))
        Raise("cannot open (in use by another process)", path, ERROR_SHARING_VIOLATION);
    // A source is looked at once it is held (OpenedStatus): the look belongs to its open.
    if (mode == OpenMode::ReadOnly) opened.opened = StatusOfHandle(h, path);
    return file;
}

std::optional<File> File::StandardInput(const Path& name) {
    CountFileSystemCall();
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr || ::GetFileType(in) != FILE_TYPE_DISK) return std::nullopt;
    HANDLE own = INVALID_HANDLE_VALUE;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, in, self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->handle = own;
    impl->path = name;
    impl->ownPosition = false;
    LARGE_INTEGER at{};
    if (::SetFilePointerEx(own, LARGE_INTEGER{}, &at, FILE_CURRENT))
        impl->position = static_cast<std::uint64_t>(at.QuadPart);
    File file(std::move(impl));
    // A handle that cannot be looked at (Wine's for a file that its Unix parent opened) is read
    // as a stream.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(own, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return file;
}

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
File::File(File&&) noexcept = default;

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (impl_ && impl_->handle != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->handle);
        impl_ = std::move(other.impl_);  // the old Impl releases its claim
    }
    return *this;
}

File::~File() {
    if (impl_ && impl_->handle != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->handle);
}

std::uint64_t File::Size() const {
    CountFileSystemCall();
    auto& f = Require(impl_, "size");
    if (Injected(Facility::Size, f.path)) Raise("cannot read the size of", f.path, ERROR_GEN_FAILURE);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(f.handle, &size)) Raise("cannot read the size of", f.path, ::GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

// An event for one call on the file: the File's own when no other call holds it, else one of the
// call's own. Released (or closed) when the call ends.
class CallEvent {
public:
    explicit CallEvent(File::Impl& f) : f_(f) {
        if (!f.eventBusy.exchange(true)) {
            if (!f.event) f.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (f.event) {
                event_ = f.event;
                shared_ = true;
                return;
            }
            f.eventBusy = false;
        }
        event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event_) Raise("cannot wait for", f.path, ::GetLastError());
    }
    ~CallEvent() {
        if (shared_)
            f_.eventBusy = false;
        else
            ::CloseHandle(event_);
    }
    CallEvent(const CallEvent&) = delete;
    CallEvent& operator=(const CallEvent&) = delete;
    HANDLE Get() const { return event_; }

private:
    File::Impl& f_;
    HANDLE event_ = nullptr;
    bool shared_ = false;
};

// One ReadFile or WriteFile of `count` bytes at `offset` on the overlapped handle, waited for:
// false with the system's error set when it fails.
bool Transfer(File::Impl& f, bool write, void* buffer, DWORD count, std::uint64_t offset, HANDLE event, DWORD& done) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    at.hEvent = event;
    ::ResetEvent(event);
    const BOOL started =
        write ? ::WriteFile(f.handle, buffer, count, nullptr, &at) : ::ReadFile(f.handle, buffer, count, nullptr, &at);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    done = 0;
    return ::GetOverlappedResult(f.handle, &at, &done, TRUE) != FALSE;
}

std::size_t ReadAll(File::Impl& f, void* buffer, std::size_t count, std::uint64_t offset) {
    if (Injected(Facility::Read, f.path)) Raise("cannot read", f.path, ERROR_GEN_FAILURE);
    const CallEvent event(f);
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kMaxPiece ? count - done : kMaxPiece;
        DWORD got = 0;
        if (!Transfer(f, false, p + done, static_cast<DWORD>(piece), offset + done, event.Get(), got)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            Raise("cannot read", f.path, error);
        }
        if (got == 0) break;  // end of file
        done += got;
    }
    return done;
}

// An injected short write stores the first half, as a disk that fills up meanwhile would.
void WriteAll(File::Impl& f, const void* buffer, std::size_t count, std::uint64_t offset) {
    const bool full = Injected(Facility::Write, f.path);
    const std::size_t storable = full ? count / 2 : count;
    const CallEvent event(f);
    auto* p = const_cast<char*>(static_cast<const char*>(buffer));  // WriteFile only reads it
    std::size_t done = 0;
    while (done < storable) {
        const std::size_t piece = storable - done < kMaxPiece ? storable - done : kMaxPiece;
        DWORD written = 0;
        if (!Transfer(f, true, p + done, static_cast<DWORD>(piece), offset + done, event.Get(), written))
            Raise("cannot write", f.path, ::GetLastError());
        if (written < piece) Raise("cannot write all bytes to", f.path, ERROR_DISK_FULL);  // a short write
        done += written;
    }
    if (full) Raise("cannot write all bytes to", f.path, ERROR_DISK_FULL);
}

}  // namespace

std::size_t File::Read(void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = Require(impl_, "read");
    const std::size_t got = ReadAll(f, buffer, count, f.position);
    f.position += got;
    return got;
}

std::size_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
    CountFileSystemCall();
    return ReadAll(Require(impl_, "read"), buffer, count, offset);
}

void File::Write(const void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = Require(impl_, "write");
    WriteAll(f, buffer, count, f.position);
    f.position += count;
}

void File::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) {
    CountFileSystemCall();
    WriteAll(Require(impl_, "write"), buffer, count, offset);
}

std::uint64_t File::Position() const {
    CountFileSystemCall();
    return Require(impl_, "position").position;
}

void File::SetPosition(std::uint64_t offset) {
    CountFileSystemCall();
    auto& f = Require(impl_, "position");
    f.position = offset;
    if (f.ownPosition) return;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(f.handle, to, nullptr, FILE_BEGIN))
        Raise("cannot set the position in", f.path, ::GetLastError());
}

void File::FlushToDisk() {
    CountFileSystemCall();
    auto& f = Require(impl_, "flush");
    if (Injected(Facility::Flush, f.path)) Raise("cannot flush", f.path, ERROR_GEN_FAILURE);
    if (!::FlushFileBuffers(f.handle)) Raise("cannot flush", f.path, ::GetLastError());
}

void File::Close() {
    CountFileSystemCall();
    if (!impl_ || impl_->handle == INVALID_HANDLE_VALUE) return;  // closing twice is harmless
    const bool fails = Injected(Facility::Close, impl_->path);    // after closing, as CloseHandle fails
    const HANDLE h = impl_->handle;
    impl_->handle = INVALID_HANDLE_VALUE;
    const BOOL closed = ::CloseHandle(h);
    const DWORD error = ::GetLastError();
    Impl::ReleaseClaim(impl_->claim);
    if (!closed) Raise("cannot close", impl_->path, error);
    if (fails) Raise("cannot close", impl_->path, ERROR_GEN_FAILURE);
}

std::optional<File> File::OpenUnnamed(const Path&, const Path& intended, std::uint32_t) {
    CountFileSystemCall();
    Injected(Facility::OpenUnnamed, intended);
    return std::nullopt;  // Windows has no unnamed files
}

PathStatus File::OpenedStatus() const {
    auto& f = Require(impl_, "status");
    return f.opened ? *f.opened : Status();
}

PathStatus File::Status() const {
    CountFileSystemCall();
    auto& f = Require(impl_, "status");
    if (Injected(Facility::Status, f.path)) Raise("cannot look at", f.path, ERROR_GEN_FAILURE);
    return StatusOfHandle(f.handle, f.path);
}

void File::Link(const Path& path, bool) {
    CountFileSystemCall();
    Require(impl_, "link");
    Raise("cannot create", path, ERROR_NOT_SUPPORTED);  // no unnamed files to name
}

CarryReport File::CarryOver(const File& source) {
    CountFileSystemCall();
    auto& f = Require(impl_, "carry over");
    const auto& s = Require(source.impl_, "carry over");
    if (Injected(Facility::CarryOver, f.path)) Raise("cannot set the attributes of", f.path, ERROR_GEN_FAILURE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(s.handle, &info)) Raise("cannot look at", s.path, ::GetLastError());
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD copied = info.dwFileAttributes & kSettable;
    if (!SetAttributes(f.path, copied ? copied : FILE_ATTRIBUTE_NORMAL))
        Raise("cannot set the attributes of", f.path, ::GetLastError());
    return {};
}

void File::SetPermissions(std::uint32_t) {
    CountFileSystemCall();
    auto& f = Require(impl_, "set permissions");
    if (Injected(Facility::SetPermissions, f.path)) Raise("cannot set the attributes of", f.path, ERROR_GEN_FAILURE);
}

std::uint32_t NewFilePermissions(std::uint32_t requested) { return requested & 0777; }

namespace {

// Closes a held file, keeping its claim, which the caller releases.
HANDLE LetGo(File& held, File::Impl* impl) noexcept {
    HANDLE claim = nullptr;
    if (impl) std::swap(claim, impl->claim);
    try {
        held.Close();
    } catch (const PlatformError&) {
    }
    return claim;
}

}  // namespace

bool DeleteHeldFile(const Path& path, File& held) {
    // A file open without sharing cannot be deleted: the hold ends here, the claim after.
    const std::optional<FileId> id =
        held.impl_ && held.impl_->handle != INVALID_HANDLE_VALUE ? IdentityOf(held.impl_->handle) : std::nullopt;
    HANDLE claim = LetGo(held, held.impl_.get());
    bool deleted = DeleteFile(path);
    // Believed only once the name no longer leads to the file: a read-only mount under Wine
    // answers TRUE and keeps it. A file whose deletion waits for another handle to close cannot
    // be opened any more, and counts as gone.
    if (deleted && id && IdentityAt(path) == id) {
        deleted = false;
        ::SetLastError(ERROR_FILE_EXISTS);
    }
    const DWORD error = ::GetLastError();
    File::Impl::ReleaseClaim(claim);
    ::SetLastError(error);
    return deleted;
}

bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable) {
    CountFileSystemCall();
    if (Injected(Facility::ReplaceFile, from)) return Refuse();
    if (IsReadOnly(to)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The output is open with FILE_SHARE_DELETE, so it can be moved while open; the target
    // cannot be replaced while a handle without sharing holds it, the job's own included, so
    // the job lets go of it first and then replaces it only while it is still the file it held.
    std::optional<FileId> held;
    HANDLE claim = nullptr;
    if (heldTarget) {
        if (heldTarget->impl_ && heldTarget->impl_->handle != INVALID_HANDLE_VALUE)
            held = IdentityOf(heldTarget->impl_->handle);
        claim = LetGo(*heldTarget, heldTarget->impl_.get());
        if (!held) {
            File::Impl::ReleaseClaim(claim);
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    (void)output;
    const bool moved = MoveOver(from, to, held, durable);
    const DWORD error = ::GetLastError();
    File::Impl::ReleaseClaim(claim);
    ::SetLastError(error);
    return moved;
}

bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable) {
    CountFileSystemCall();
    if (Injected(Facility::RenameFile, from)) return Refuse();
    (void)output;  // open with FILE_SHARE_DELETE, so it can be moved while open
    if (MovePath(from, to, durable ? MOVEFILE_WRITE_THROUGH : 0)) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) ::SetLastError(ERROR_FILE_EXISTS);
    return false;
}

std::uint32_t ErrorCodeOf(Condition condition) {
    switch (condition) {
    case Condition::NotFound: return ERROR_FILE_NOT_FOUND;
    case Condition::IsFolder:
    case Condition::ReadOnly: return ERROR_ACCESS_DENIED;
    case Condition::InUse: return ERROR_SHARING_VIOLATION;
    case Condition::Exists: return ERROR_FILE_EXISTS;
    case Condition::Cancelled: return ERROR_CANCELLED;
    case Condition::Changed: return ERROR_BUSY;
    case Condition::NotRegular:
    case Condition::SameFile: return ERROR_INVALID_PARAMETER;
    }
    return ERROR_INVALID_PARAMETER;
}

// --- time, process, text ---------------------------------------------------------------------

struct Thread::Impl {
    Entry entry;
    void* argument;
    HANDLE handle = nullptr;
};

namespace {

unsigned __stdcall RunThread(void* impl) {
    const auto& thread = *static_cast<const Thread::Impl*>(impl);
    thread.entry(thread.argument);
    return 0;
}

}  // namespace

// _beginthreadex rather than CreateThread, so that the C run time sets up what it keeps for the
// thread; the stack size is a reservation, committed as the thread uses it.
std::optional<Thread> Thread::Start(Entry entry, void* argument) {
    auto impl = std::make_unique<Impl>(Impl{entry, argument});
    const std::uintptr_t handle = ::_beginthreadex(nullptr, static_cast<unsigned>(StackBytes), RunThread, impl.get(),
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return std::nullopt;
    impl->handle = reinterpret_cast<HANDLE>(handle);
    return Thread(std::move(impl));
}

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread::~Thread() { Join(); }

void Thread::Join() noexcept {
    if (!impl_ || !impl_->handle) return;
    ::WaitForSingleObject(impl_->handle, INFINITE);
    ::CloseHandle(impl_->handle);
    impl_->handle = nullptr;
}

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (DWORD_PTR m = process; m != 0; m &= m - 1) ++count;
    return count == 0 ? 1 : count;
}

PendingFileGuard::PendingFileGuard() noexcept {
    ++detail::pending_guards;
    if (detail::stopping.load()) {  // the process is ending: no new named file
        --detail::pending_guards;
        for (;;) detail::PauseBriefly();
    }
}
PendingFileGuard::~PendingFileGuard() { --detail::pending_guards; }

namespace detail {
void PauseBriefly() noexcept { ::Sleep(1); }
void DeletePathNow(const char* path) noexcept {
    try {
        RemovePath(path);
    } catch (...) {  // a long path's conversion could not allocate
    }
}
}  // namespace detail

LocalTime Now() {
    if (const auto fixed = detail::FixedClock()) return *fixed;
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

Path HostExecutablePath() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n == 0) return {};
    // A name too long is cut to the buffer: 259 characters and a terminator (Windows XP: 260
    // characters without one), so the length is that of the text in the buffer.
    return Path(buffer, ::strnlen(buffer, MAX_PATH));
}

namespace detail {

std::optional<std::wstring> Widen(UINT codePage, DWORD flags, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), n);
    return wide;
}

std::optional<std::string> Narrow(UINT codePage, DWORD flags, std::wstring_view wide, bool refuseDefault) {
    if (wide.empty()) return std::string();
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    BOOL* askDefault = refuseDefault ? &usedDefault : nullptr;
    const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, askDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), n, nullptr, askDefault);
    if (usedDefault) return std::nullopt;
    return bytes;
}

}  // namespace detail

std::u16string AnsiToUtf16(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("AnsiToUtf16: text too long");
    const auto wide = detail::Widen(CP_THREAD_ACP, 0, text);
    return wide ? std::u16string(wide->begin(), wide->end()) : std::u16string();
}

std::string Utf16ToAnsi(const std::u16string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("Utf16ToAnsi: text too long");
    const std::wstring_view wide(reinterpret_cast<const wchar_t*>(text.data()), text.size());
    return detail::Narrow(CP_THREAD_ACP, 0, wide, false).value_or(std::string());
}

std::uint32_t AnsiCodePage() { return ThreadAnsiCodePage(); }

bool IsLeadByte(unsigned char c) { return ::IsDBCSLeadByteEx(ThreadAnsiCodePage(), c) != 0; }

bool IsPathDelimiter(char c) { return c == '\\' || c == ':'; }

std::string SystemErrorText(std::uint32_t code) {
    // The system's texts end with a line end, often after a full stop.
    const std::string text = SystemText(code, "\r\n. ");
    return text.empty() ? "error " + std::to_string(code) : text;
}

std::uint32_t LastErrorCode() { return ::GetLastError(); }
void SetLastErrorCode(std::uint32_t code) { ::SetLastError(code); }

}  // namespace vexo::platform
