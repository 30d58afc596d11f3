// Internals of the Win32 backend (the win32 preset, mingw-w64 i686; tests under Wine), shared by
// its files: windows.h as they all take it, an open file, the system's file calls for short and
// long paths, and the one wrapper of MultiByteToWideChar. Not part of the layer's interface.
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
//   read-only file with ERROR_ACCESS_DENIED but Wine 8 lets through: ReplaceByOutput's target
//   (MoveFileEx would replace it), the write opens of File::Open (Wine running as root opens
//   and empties the file). DeleteFile checks it too; Wine refuses that one by itself as Windows
//   does.
// - GetFileId opens the path with desired access 0 (no data access), which Windows and Wine
//   both let through while another handle holds the file with share mode 0: a share mode
//   governs only openers that ask for read, write or delete access (platform_test checks it;
//   FILE_READ_ATTRIBUTES passes too, GENERIC_READ fails with ERROR_SHARING_VIOLATION). No
//   fallback is needed; FindFirstFile would be none anyway, as it yields no file index.
// - The public calls (file_calls.cpp) count themselves and ask the fault-injection hook; the
//   functions here (backend.h) only do the work.
// - Note: AnsiToUtf16/Utf16ToAnsi use the thread's code page (CP_THREAD_ACP), while the ANSI
//   file calls interpret their bytes in the process's code page (CP_ACP); the two differ only
//   when the host has changed the thread's locale.
//
// Its files, by facility: file_utilities_win32.cpp (the file utilities and folders),
// files_win32.cpp (open files, their claims and overlapped calls), folders_win32.cpp (folders
// held open: their paths), unnamed_files_win32.cpp
// (none), carry_over_win32.cpp (attributes), held_files_win32.cpp (the job's own files deleted,
// replaced and moved), long_paths_win32.cpp, errors_win32.cpp, processors_win32.cpp (the
// affinity mask), pending_files_win32.cpp, clock_win32.cpp,
// ansi_codec_win32.cpp, since_vista.cpp (the calls that Windows XP lacks); for the tool
// terminal_win32.cpp, host_codepage_win32.cpp and stop_win32.cpp.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h maps these names to their ...A/...W variants; ours are our own.
#undef DeleteFile
#undef ReplaceFile
#undef CreateFile
#undef MoveFile
#undef CopyFile
// The build declares only what Windows XP has (_WIN32_WINNT 0x0501). This flag is of Vista and
// later; XP refuses it (ERROR_INVALID_FLAGS), and a conversion that asks for it then fails
// there, as one of a character that the code page lacks does.
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x80
#endif

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vexo::platform {

// An open file: its handle, the name its errors speak of, its claim across processes, and
// where Read and Write go on.
//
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
    std::optional<PathStatus> opened;    // ReadOnly, ReadAsOpened: what Open found the file to be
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

// A folder held open: its path only, which each call joins with the name it is given.
struct Folder::Impl {
    Path path;
};

namespace detail {

// --- the system's file calls, for short and long paths (long_paths_win32.cpp) ----------------

constexpr DWORD kInvalidAttributes = INVALID_FILE_ATTRIBUTES;
constexpr std::size_t kLongPath = 248;

bool IsLong(const Path& path);  // kLongPath bytes or more: a path for the wide calls
// `path` for the wide calls: "\\?\C:\...", or "\\?\UNC\server\share\..." for a network path.
std::wstring WidePath(const Path& path);
DWORD AttributesOf(const Path& path);
HANDLE OpenPath(const Path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
BOOL MakeFolder(const Path& path);
BOOL RemovePath(const Path& path);
BOOL MovePath(const Path& from, const Path& to, DWORD flags);
BOOL SetAttributes(const Path& path, DWORD attributes);
bool IsReadOnly(const Path& path);  // a file (no folder) with the read-only attribute

// `bytes` in the code page `codePage` as UTF-16 (MultiByteToWideChar with `flags`): empty for no
// bytes; nothing when the call fails (with MB_ERR_INVALID_CHARS: the bytes are no valid text
// there) or there are more than INT_MAX bytes.
std::optional<std::wstring> Widen(UINT codePage, DWORD flags, std::string_view bytes);

// And back: `wide` in the code page `codePage` (WideCharToMultiByte with `flags`): empty for no
// units; nothing when the call fails, when there are more than INT_MAX units, or, with
// `refuseDefault`, when a unit had no character there and took the default one (a code page
// that takes no such question, as UTF-8, must be asked without it).
std::optional<std::string> Narrow(UINT codePage, DWORD flags, std::wstring_view wide, bool refuseDefault);

// The calls of Windows Vista and later, looked up at run time so that no binary imports them
// (since_vista.cpp):
// GetFinalPathNameByHandleA(file, path, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) where the
// system has it; else 0 with ERROR_CALL_NOT_IMPLEMENTED: on Windows XP no symbolic link of a
// file is there to resolve.
DWORD FinalPathNameByHandle(HANDLE file, char* path, DWORD size);
// The change time of the open `file` (GetFileInformationByHandleEx, FileBasicInfo) where the
// system has the call; nothing on XP or when it fails.
std::optional<std::int64_t> ChangeTimeOf(HANDLE file);
// GetTickCount64() where the system has it; else GetTickCount extended (ExtendTicks).
ULONGLONG WINAPI TickCount64();
// The 64-bit count that `read`, a 32-bit count of milliseconds that wraps every 49.7 days as
// GetTickCount does, has reached: `last` holds the count answered before and is updated, and a
// reading below its low 32 bits is a wrap. Safe under threads; a wrap goes unseen only when no
// call falls within one period.
std::uint64_t ExtendTicks(std::atomic<std::uint64_t>& last, DWORD(WINAPI* read)());

}  // namespace detail
}  // namespace vexo::platform
