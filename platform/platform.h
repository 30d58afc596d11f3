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
// Beside this header: paths.h, the rules of a path's delimiters, folder part and temporary
// name; and, for the command-line tool only, terminal.h (standard streams, the terminal, the
// signals that stop it) and host_codepage.h (strict conversions between code pages). Nothing
// outside platform/ includes an OS header but the DLL's boundary, library/dll/.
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
#include <vector>

namespace vexo::platform {

using Path = std::string;  // 8-bit, ANSI code page

// An error of the file system (open, read, write, flush, size) raised by File: the system's
// error code and the path it concerned (empty when there is none).
class PlatformError : public std::runtime_error {
public:
    PlatformError(const std::string& what, std::uint32_t code, std::string path = {})
        : std::runtime_error(what), code_(code), path_(std::move(path)) {}
    std::uint32_t code() const noexcept { return code_; }
    const std::string& path() const noexcept { return path_; }

private:
    std::uint32_t code_;
    std::string path_;
};

// --- file utilities; none of them raises -----------------------------------------------------

bool FileExists(const Path& path);       // a regular file (a folder of that name does not count)
bool DirectoryExists(const Path& path);  // a folder
bool CreateDir(const Path& path);        // one folder whose parent exists
bool RemoveDir(const Path& path);        // one empty folder
bool DeleteFile(const Path& path);       // a file (not a folder)

// Identity of a file: (volume serial, file index) on Windows, (device, inode) on POSIX.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};
// For maps by file.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return static_cast<std::size_t>(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};
// The identity of the file or folder at `path`, or nothing when it does not exist or cannot be
// opened for the query.
std::optional<FileId> GetFileId(const Path& path);

// What a path names, links followed; `link` tells whether the path itself is a symbolic link.
enum class FileKind {
    Missing,    // nothing there (a dangling link included), or it cannot be looked at
    Regular,    // a regular file
    Directory,  // a folder
    Other,      // a FIFO, a device, a socket
};
struct PathStatus {
    FileKind kind = FileKind::Missing;
    // The path leads to a file of another path: POSIX a symbolic link; Windows a handle that
    // ends at another path (a link, and also a mapped network drive or a substituted one).
    bool link = false;
    // Deleting the path would remove a link and leave the file it leads to: POSIX a symbolic
    // link (as `link`); Windows a reparse point, or a name whose file ends under another file
    // name (a Unix link under Wine).
    bool nameIsLink = false;
    FileId id;                      // when not Missing
    std::uint64_t links = 0;        // hard links of a regular file
    std::uint64_t size = 0;         // bytes, as the system tells it (0 for a file of /proc)
    bool readOnly = false;          // a regular file with the read-only attribute (POSIX: no S_IWUSR)
    std::uint32_t permissions = 0;  // POSIX permission bits (07777); 0 on Windows
    // File::Status: the last change of the content (POSIX st_mtim; Windows LastWriteTime) and
    // of the content or the attributes (st_ctim; ChangeTime), in the system's units
    // (nanoseconds; 100 ns); 0 where the system tells none.
    std::int64_t modified = 0, changed = 0;
    std::uint32_t error = 0;  // Missing: the system's reason (ENOENT, EACCES, ELOOP, ...)
};
PathStatus StatPath(const Path& path);

// The bytes that this process may still write on the file system that holds the folder `path`,
// as the system tells them (statvfs: the blocks free to unprivileged users, every free block
// for root; GetDiskFreeSpaceExA: the bytes free to the caller), or nothing, with the system's
// error set, when it does not tell.
std::optional<std::uint64_t> FreeRoom(const Path& path);

// The path that the chain of symbolic links at `path` ends in, each relative link read from the
// folder of its link: `path` itself when it is no link (always on Windows), the last link's
// target when that is missing (a dangling link). Nothing (the system's error set: ELOOP) when
// the chain does not end within 40 links or a link cannot be read.
std::optional<Path> FollowLinks(const Path& path);

// --- folders ---------------------------------------------------------------------------------

// One entry of a folder as the folder holds it, links not followed.
struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::Missing;  // a link: Other; Missing when it went before it was looked at
    bool link = false;                  // a symbolic link (POSIX), any reparse point (Windows)
};
// The entries of the folder at `path` but "." and "..", sorted by name (byte order); nothing,
// with the system's error set, when it cannot be read (opendir, readdir; FindFirstFileA,
// FindNextFileA). Fault injection leaves it alone.
std::optional<std::vector<FolderEntry>> ListFolder(const Path& path);

// --- folders held open ----------------------------------------------------------------------

// A name in a folder as the folder's listing tells it, without a look at the file
// (Folder::Names).
struct FolderName {
    std::string name;
    // Regular, Directory or Other, as the listing tells it; Missing when it does not tell (some
    // file systems do not), and for a symbolic link, which it does not follow.
    FileKind kind = FileKind::Missing;
    bool link = false;  // a symbolic link
    FileId id;          // the folder's volume and the file's index (inode) as the listing tells it
};

class Folder;

namespace detail {
// The backend's work for the calls that make Folders, and its way to their insides (backend.h).
Folder OpenFolder(const Path& path);
struct FolderAccess;
}  // namespace detail

// A folder held open for calls on the names in it. On POSIX they go relative to its descriptor
// (openat, fstatat, linkat), so that its path is walked once and not for each name, and they
// reach the folder that was opened even if its path leads elsewhere meanwhile; on Windows each
// call joins the folder's path with the name (JoinPath), as a call on the whole path would.
class Folder {
public:
    // Opens the folder at `path`; raises PlatformError (ENOENT, ENOTDIR; ERROR_PATH_NOT_FOUND,
    // ERROR_DIRECTORY).
    static Folder Open(const Path& path);
    Folder(Folder&&) noexcept;
    Folder& operator=(Folder&&) noexcept;
    ~Folder();

    const Path& Name() const;  // the path it was opened under

    // The names in the folder but "." and "..", in the order of the listing (getdents64), when
    // it holds at most `limit`; nothing, with the system's error set, when it holds more, when
    // it cannot be read, and on Windows, whose listing tells no file's index without opening
    // the file.
    std::optional<std::vector<FolderName>> Names(std::size_t limit) const;
    // What StatPath answers for the name `name` in the folder.
    PathStatus Stat(const Path& name) const;

    struct Impl;

private:
    friend Folder detail::OpenFolder(const Path& path);
    friend struct detail::FolderAccess;
    explicit Folder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// --- open files ------------------------------------------------------------------------------

enum class OpenMode {
    ReadOnly,  // existing file, read only, no sharing; a FIFO does not block the open
    // As ReadOnly, for a file that is only read: the file that the path named when the open began
    // is read even when the path has been given to another file by the time it is held (on
    // POSIX: the open is not repeated, and the name not looked at again). Its bytes are what the
    // name held then; a file that is to be replaced or deleted is opened ReadOnly.
    ReadAsOpened,
    ReadShared,      // as ReadOnly, but others may read and write it meanwhile (the tool's own inputs)
    WriteExisting,   // existing file, write only, no sharing, not emptied, writing from byte 0
    WriteTruncate,   // existing file, write only, no sharing, emptied when opened
    CreateTruncate,  // created or emptied, write only, no sharing (POSIX: mode 0600 when created)
    // Created, never opened when the name is taken (PlatformError with EEXIST /
    // ERROR_FILE_EXISTS): write only, no sharing, POSIX mode 0600. On Windows others may delete
    // it (FILE_SHARE_DELETE), so that a console control handler can remove it.
    CreateNew,
};

// The permission bits, owner and other attributes of an open file that CarryOver copies, and
// what it could not: one line each ("the owner 4242: Operation not permitted").
struct CarryReport {
    std::vector<std::string> notCarried;
};

class File;

namespace detail {
// The backend's work for the calls that make Files or take hold of others' (backend.h).
File Open(const Path& path, OpenMode mode);
std::optional<File> OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions);
std::optional<File> OpenUnnamedIn(const Folder& folder, const Path& intended, std::uint32_t permissions);
std::optional<File> StandardInput(const Path& name);
bool DeleteHeldFile(const Path& path, File& held);
bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable);
bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable);
}  // namespace detail

// An open file. Every operation that fails raises PlatformError. Closed when destroyed.
//
// The modes that hold a file "with no sharing" hold the file that the path names when the open
// completes: on POSIX, when the path is renamed over meanwhile, the open is repeated on the new
// file.
class File {
public:
    static File Open(const Path& path, OpenMode mode);  // raises PlatformError
    // A new file without a name in `folder` (O_TMPFILE, created with `permissions`: the system
    // takes the umask off, or the folder's default ACL decides), write only; it vanishes when
    // closed unless Link or Place gave it a name. Nobody can open it while it has none, and
    // Link holds it with no sharing from before it has one. Until then its errors speak of it
    // as `intended`, the file it is to become. Nothing where the system or the file system does
    // not offer such files (always on Windows); raises PlatformError for any other failure (a
    // folder that is missing, read-only or full).
    static std::optional<File> OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions = 0666);
    // The same in the folder held open as `folder` (FolderPart(intended) names it).
    static std::optional<File> OpenUnnamed(const Folder& folder, const Path& intended,
                                           std::uint32_t permissions = 0666);
    // Standard input when it is a regular file (a shell's "< FILE"): a File of its own on the same
    // open file (a duplicate descriptor; DuplicateHandle), which shares its position, neither
    // locked nor claimed, its errors naming it `name`. Nothing when standard input is anything
    // else (a pipe, a terminal, a device), or cannot be duplicated or looked at (File::Status).
    static std::optional<File> StandardInput(const Path& name);
    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    ~File();

    std::uint64_t Size() const;                         // current size in bytes
    std::size_t Read(void* buffer, std::size_t count);  // up to count bytes; 0 at the end
    // Writes all count bytes; a write that stores fewer raises PlatformError.
    void Write(const void* buffer, std::size_t count);
    // The same at a position of their own (pread, pwrite; on Windows OVERLAPPED offsets on a
    // handle opened for overlapped I/O, which the system does not run one call at a time),
    // neither using nor moving the file's position, so that threads may read and write one
    // file at once at different offsets. They count and fail as Read and Write do.
    std::size_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset);
    // ReadAt for a caller that knows where the file ends, `end` (the size it had): a read that
    // comes short exactly there is taken as the end, with no further read to see it.
    std::size_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset, std::uint64_t end);
    void WriteAt(const void* buffer, std::size_t count, std::uint64_t offset);
    void FlushToDisk();  // FlushFileBuffers / fsync
    // The position of Read and Write, and a new one (lseek; SetFilePointerEx).
    std::uint64_t Position() const;
    void SetPosition(std::uint64_t offset);
    void Close();  // raises when the close reports an error

    // What the open file is (kind, identity, hard links); never Missing.
    PathStatus Status() const;
    // What Open found the file to be when it opened it (ReadOnly, ReadShared on POSIX), without
    // asking again; Status() for a file that Open did not look at.
    PathStatus OpenedStatus() const;
    // Gives a file of OpenUnnamed the name `path` in its folder, held with no sharing from
    // before it has it; raises PlatformError (EEXIST when the name is taken: nothing there is
    // touched). With `durable` the folder is flushed after, so that the name too is on disk.
    void Link(const Path& path, bool durable = false);
    // Gives a complete file of OpenUnnamed the name `path` where it is to stay, as Link does but
    // without holding it: the caller closes it next, and no job works on it under that name.
    // With `folder`, the folder held open that FolderPart(path) names, the name is made in it.
    // Counted and failed as Link.
    void Place(const Path& path, bool durable = false);
    void Place(const Folder& folder, const Path& path, bool durable = false);
    // Gives this file what can be had of `source`: on POSIX its owner and group (where the
    // caller may: root, or a group of the caller's), its extended attributes (POSIX ACLs among
    // them) and its permission bits, without set-user-ID and set-group-ID when the owner or the
    // group could not be kept; on Windows its attributes. Raises PlatformError when the
    // permission bits cannot be set; everything else that fails is listed in the report.
    CarryReport CarryOver(const File& source);
    // Sets the permission bits (POSIX; nothing on Windows); raises PlatformError.
    void SetPermissions(std::uint32_t mode);

    struct Impl;

private:
    friend File detail::Open(const Path& path, OpenMode mode);
    friend std::optional<File> detail::OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions);
    friend std::optional<File> detail::OpenUnnamedIn(const Folder& folder, const Path& intended,
                                                     std::uint32_t permissions);
    friend std::optional<File> detail::StandardInput(const Path& name);
    friend bool detail::DeleteHeldFile(const Path& path, File& held);
    friend bool detail::ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable);
    friend bool detail::MoveOutputTo(const Path& from, File& output, const Path& to, bool durable);
    explicit File(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The permission bits a new file gets when it is created with `requested`: those without the
// process's umask as it is now (POSIX; on Windows `requested` as it is). Set-user-ID,
// set-group-ID and the sticky bit never come through.
std::uint32_t NewFilePermissions(std::uint32_t requested = 0666);

// Deletes `path`, a name of the file that this job holds open as `held`. The job's own hold does
// not stand in the way (POSIX: its lock is no other opener's; Windows, where a file open
// without sharing cannot be deleted, closes `held` first); the path must still name the held
// file, or nothing is deleted and the answer is false with ENOENT (POSIX). A read-only file is
// refused (EACCES), as by DeleteFile. A deletion that the system reports done is looked at
// again: when the path still leads to the held file (a read-only mount under Wine answers
// so), the answer is false with the code Condition::Exists.
bool DeleteHeldFile(const Path& path, File& held);

// Replaces `to` by `from` in one atomic step (rename(2); MoveFileEx with replace-existing), so
// that `to` holds either its old or its new content at every instant. `from` names the job's
// own new file `output`, still open, and `heldTarget`, when given, is the job's own open file at
// `to` (its source, in place). Neither hold stands in the way (on Windows `heldTarget` is closed
// first); any other opener's hold of `to` does (EWOULDBLOCK / ERROR_SHARING_VIOLATION), and so
// does a read-only `to` (EACCES). `from` must still name `output` and `to` the held target, or
// nothing happens (ENOENT). With `durable` the new name is flushed to disk too (the folder of
// `to`: fsync; MOVEFILE_WRITE_THROUGH), as it must be before a source is deleted or replaced on
// the strength of it. Fault injection counts it as ReplaceFile.
bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable);

// Gives `to` the job's own new file `output`, named `from` and still open, in one atomic step,
// only when nothing stands at `to` (a link to nothing included): renameat2 with
// RENAME_NOREPLACE, or a hard link and an unlink where the file system lacks it (where it has
// neither, a look and then a rename, which is not atomic); MoveFileEx without
// MOVEFILE_REPLACE_EXISTING. False with Condition::Exists when something is
// there, ENOENT when `from` no longer names `output`. `durable` as for ReplaceByOutput. Fault
// injection counts it as RenameFile.
bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable);

// The system's error codes (errno / GetLastError) for the conditions that the library reports
// of its own accord.
enum class Condition {
    NotFound,    // ENOENT / ERROR_FILE_NOT_FOUND
    IsFolder,    // EISDIR / ERROR_ACCESS_DENIED, as Windows answers for a folder
    NotRegular,  // EINVAL / ERROR_INVALID_PARAMETER: a FIFO, a device, a socket
    InUse,       // EWOULDBLOCK / ERROR_SHARING_VIOLATION
    ReadOnly,    // EACCES / ERROR_ACCESS_DENIED
    SameFile,    // EINVAL / ERROR_INVALID_PARAMETER
    Exists,      // EEXIST / ERROR_FILE_EXISTS
    Cancelled,   // ECANCELED / ERROR_CANCELLED
    Changed,     // EBUSY / ERROR_BUSY: a file changed by someone else while a job read it
};
std::uint32_t ErrorCodeOf(Condition condition);

// Named files that a job is writing, to be removed if the process is stopped before they are
// complete: the tool's signal handlers (and console control handler) call
// RemovePendingFiles, which is async-signal-safe on POSIX. At most kPendingSlots at a time;
// AddPendingFile answers a slot number, or -1 when all are taken (the file is then only not
// removed on a signal).
inline constexpr int kPendingSlots = 64;
int AddPendingFile(const Path& path) noexcept;
void RemovePendingFile(int slot) noexcept;  // the file is complete or gone: forget it
void RemovePendingFiles() noexcept;         // deletes every pending file

// Held while a named file is made (or named) and added as pending, so that no stop falls
// between the two: RemovePendingFiles waits until every guard is gone, and on POSIX the stop
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) wait on this thread meanwhile. Once
// RemovePendingFiles has begun, a new guard never returns: the process is ending.
class PendingFileGuard {
public:
    PendingFileGuard() noexcept;
    ~PendingFileGuard();
    PendingFileGuard(const PendingFileGuard&) = delete;
    PendingFileGuard& operator=(const PendingFileGuard&) = delete;

private:
    alignas(8) unsigned char saved_[128];  // POSIX: the thread's signal mask before
};

// The outputs under way, and the last steps of a job. A stop signal (the tool's handlers,
// terminal.h) abandons the outputs under way and ends the process. Once a job's result is in
// place there is nothing of it left to abandon, and ending the process then would report as
// stopped a job that has succeeded. So a stop waits while a job makes its last steps (a
// CommitGuard is alive), and while results are in place and no output is under way; it takes
// effect as soon as that is no longer so (the last steps end with another output under way, or
// a new output begins), and otherwise the process ends of itself, with its true outcome.
// Outside the tool nothing waits: no handler asks.
void OutputBegun() noexcept;  // a new output file is under way (OutputFile)
void OutputEnded() noexcept;  // it is in place, kept or gone

// Held from just before a job's result replaces anything until the job's outcome is complete:
// the replacement and, after it, the deletion of the source.
class CommitGuard {
public:
    CommitGuard() noexcept;
    ~CommitGuard();
    CommitGuard(const CommitGuard&) = delete;
    CommitGuard& operator=(const CommitGuard&) = delete;
    // The result is in place.
    void Committed() noexcept;
};

// --- memory ----------------------------------------------------------------------------------

// Zeroes the `n` bytes at `p` in a way the optimiser keeps; for secrets at the end of their life
// (key material, plain text of configuration strings).
void SecureZero(void* p, std::size_t n) noexcept;

// --- time, process, text ---------------------------------------------------------------------

// The processors this process may run on: those of its affinity mask, and no more than its
// CPU quota allows (cgroup cpu.max, or v1 cpu.cfs_quota_us / cpu.cfs_period_us, rounded up);
// at least 1. On Windows the processors of the process's affinity mask.
unsigned UsableProcessors();

// A thread that runs entry(argument) until it returns; made by Start, waited for by Join or by
// the destructor. Unlike std::thread it allocates and frees nothing on the thread it starts
// (std::thread frees its state there): under glibc a thread's first malloc or free gives it a
// malloc arena of its own, 64 MiB of address space or more. Its stack is StackBytes, not the
// system's default (8 MiB on Linux). The entry must not raise.
class Thread {
public:
    using Entry = void (*)(void* argument) noexcept;
    static constexpr std::size_t StackBytes = std::size_t{1} << 20;
    // Nothing, with the system's error set, when the system gives no more threads.
    static std::optional<Thread> Start(Entry entry, void* argument);
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) = delete;
    ~Thread();
    void Join() noexcept;

    struct Impl;

private:
    explicit Thread(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();  // local date and time of the system clock (GetLocalTime; localtime_r)
// `when` plus `ms` milliseconds, on the calendar (months of their lengths, leap years).
LocalTime AddMilliseconds(const LocalTime& when, std::int64_t ms);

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

// The system's text for an error code (errno on POSIX, GetLastError on Windows), one line
// without a full stop at its end: "No such file or directory"; "error 1234" on Windows when the
// system has none.
std::string SystemErrorText(std::uint32_t code);

// The system error code of the calling thread's last failed call (GetLastError / errno), and
// setting it (SetLastError / errno).
std::uint32_t LastErrorCode();
void SetLastErrorCode(std::uint32_t code);

// Number of calls the calling thread has made into this layer's file-system facilities (the
// file utilities and File); for tests that check an operation touches no file.
std::uint64_t FileSystemCallCount();

}  // namespace vexo::platform
