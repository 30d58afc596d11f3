// The platform layer: every facility the library takes from the operating system, in the
// library's own types. Two backends implement it, chosen at build time:
//
//   | backend | folder            | paths                         | "no sharing"            |
//   |---------|-------------------|-------------------------------|-------------------------|
//   | Win32   | platform/win32/   | ANSI calls (the thread's ACP) | share mode 0            |
//   | POSIX   | platform/posix/   | bytes, passed unchanged       | exclusive flock         |
//
// Paths are 8-bit strings in the ANSI code page: on Windows the calling thread's ANSI code page
// (CP_THREAD_ACP), on POSIX UTF-8. The POSIX conversions are lossless for every byte string:
// a byte that is not part of valid UTF-8 widens to the lone surrogate U+DC00 + byte and narrows
// back to that byte, so a name that exists on disk survives a widening and narrowing round trip.
//
// A test variant of the layer, vexo_platform_faulty, can make any call fail on purpose
// (fault_injection.h); the layer built for use has no such hook.
//
// No OS header and no raw OS type reaches this header. Failures of the query and file-utility
// functions are answered as false; failures of File operations raise PlatformError, which
// carries the system's error code (GetLastError or errno) for callers that report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexo::platform {

using Path = std::string;  // 8-bit, ANSI code page

// An error of the file system (open, read, write, flush, size) raised by File.
class PlatformError : public std::runtime_error {
public:
    PlatformError(const std::string& what, std::uint32_t code) : std::runtime_error(what), code_(code) {}
    std::uint32_t code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

// --- file utilities; none of them raises -----------------------------------------------------

bool FileExists(const Path& path);       // a regular file (a folder of that name does not count)
bool DirectoryExists(const Path& path);  // a folder
bool CreateDir(const Path& path);        // one folder whose parent exists
bool ForceDirectories(const Path& path); // a folder with all missing parents; true if it exists after
bool DeleteFile(const Path& path);       // a file (not a folder)
bool RenameFile(const Path& from, const Path& to);   // fails when `to` exists
// Replaces `to` by `from` in one atomic step (MoveFileEx with replace-existing and write-through;
// rename(2)), so `to` holds either its old or its new content at every instant. Refuses (false)
// a `to` that carries the read-only attribute (POSIX: no write permission for its owner).
bool ReplaceFile(const Path& from, const Path& to);
bool SetNormalAttributes(const Path& path);          // clears read-only and the like
// Creates `path` empty, or empties an existing file, opened with no sharing, and closes it.
bool CreateEmptyFile(const Path& path);
// Copies the permission bits (POSIX) or attributes (Win32) of `from` to `to`; best effort.
bool CopyPermissions(const Path& from, const Path& to);

// Identity of a file: (volume serial, file index) on Windows, (device, inode) on POSIX.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};
// The identity of the file or folder at `path`, or nothing when it does not exist or cannot be
// opened for the query.
std::optional<FileId> GetFileId(const Path& path);

// --- open files ------------------------------------------------------------------------------

enum class OpenMode {
    ReadOnly,        // existing file, read only, no sharing
    WriteExisting,   // existing file, write only, no sharing, not emptied, writing from byte 0
    WriteTruncate,   // existing file, write only, no sharing, emptied when opened
    CreateTruncate,  // created or emptied, write only, no sharing (POSIX: mode 0600 when created)
};

// An open file. Every operation that fails raises PlatformError. Closed when destroyed.
class File {
public:
    static File Open(const Path& path, OpenMode mode);  // raises PlatformError
    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    ~File();

    std::uint64_t Size() const;                       // current size in bytes
    std::size_t Read(void* buffer, std::size_t count);  // up to count bytes; 0 at the end
    // Writes all count bytes; a write that stores fewer raises PlatformError.
    void Write(const void* buffer, std::size_t count);
    void FlushToDisk();                               // FlushFileBuffers / fsync
    void Close();                                     // raises when the close reports an error

    struct Impl;

private:
    explicit File(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// --- memory ----------------------------------------------------------------------------------

// Sizes `buffer` to `size` bytes, for the in-memory copy of a whole file of that size. Raises
// std::bad_alloc when this process cannot have one buffer of that size (more than max_size(),
// say 3.5 GiB in a 32-bit process, or the allocation fails); `buffer` is unchanged then.
void ResizeForFile(std::string& buffer, std::uint64_t size);

// --- time, process, text ---------------------------------------------------------------------

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();  // local date and time of the system clock (GetLocalTime; localtime_r)

// The path of the process's executable file (GetModuleFileNameA of the null module, at most
// 260 characters; /proc/self/exe on POSIX). Empty when it cannot be found.
Path HostExecutablePath();

// Conversions between the calling thread's ANSI code page and UTF-16.
std::u16string AnsiToUtf16(const std::string& text);
std::string Utf16ToAnsi(const std::u16string& text);

// The code page of AnsiToUtf16 and Utf16ToAnsi (65001 on POSIX).
std::uint32_t AnsiCodePage();

// True when `c` is the lead byte of a double-byte character in the ANSI code page (always false
// on POSIX).
bool IsLeadByte(unsigned char c);

// True when `c` separates folders in a path: backslash and colon on Windows, "/" on POSIX.
// Callers skip the second byte of a double-byte character before they ask.
bool IsPathDelimiter(char c);

// The system error code of the calling thread's last failed call (GetLastError / errno), and
// setting it (SetLastError / errno).
std::uint32_t LastErrorCode();
void SetLastErrorCode(std::uint32_t code);

// Number of calls the calling thread has made into this layer's file-system facilities (the
// file utilities and File); for tests that check an operation touches no file.
std::uint64_t FileSystemCallCount();

}  // namespace vexo::platform
