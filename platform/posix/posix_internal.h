// Internals of the POSIX backend (native Linux build), shared by its files. Not part of the
// layer's interface.
//
// - Paths are byte strings passed to the system unchanged; "/" is the only delimiter.
// - The "ANSI code page" is UTF-8 (65001) with the lossless codec of platform_internal.h: every
//   byte string survives bytes -> UTF-16 -> bytes unchanged; no byte is a lead byte.
// - "No sharing": every File::Open takes an exclusive advisory lock, flock(LOCK_EX | LOCK_NB),
//   on a regular file before it empties or touches it; a second opener fails with
//   PlatformError(EWOULDBLOCK), as a second opener on Windows fails with a sharing violation.
//   The lock is taken per open file description, so it also holds between two opens in one
//   process. Devices, FIFOs and sockets (say /dev/full) are opened unlocked. DeleteFile, and
//   ReplaceByOutput for a target that is not the job's own, refuse (EWOULDBLOCK) a regular file
//   that someone holds so, as Windows refuses to delete or replace a file held with share mode
//   0: they probe with a lock of their own for an instant (during which an Open elsewhere
//   fails, as one fails on Windows while DeleteFile has the file open).
// - The read-only attribute of Windows is a regular file without write permission for its
//   owner (no S_IWUSR). The layer enforces it itself, also for root: a write open (WriteExisting,
//   WriteTruncate, CreateTruncate of an existing file), DeleteFile, DeleteHeldFile and the
//   target of ReplaceByOutput refuse such a file with EACCES, as Windows refuses a read-only
//   file (MoveOutputTo, like MoveFile, does not care).
// - A lock is taken on the file that the path named when it was opened; when the path has been
//   renamed over by the time the lock is held (another job replaced the file), the open is
//   repeated, so that a job never works on a file that is no longer there under its name.
//   ReadAsOpened, for a file that is only read, takes the file as it was opened and looks no
//   more.
// - New files of a job are unnamed (O_TMPFILE) where the kernel and the file system offer it,
//   and get their name with linkat once they are complete: locked from before they have a
//   temporary name (Link), and not for the name where they stay, which the job closes next
//   (Place). A folder held open (Folder) makes them and names them relative to its descriptor.
// - Errors: failed utilities answer false and leave errno set (LastErrorCode); File raises
//   PlatformError carrying errno.
// - The public calls (file_calls.cpp) count themselves and ask the fault-injection hook; the
//   functions here (backend.h) only do the work.
//
// Its files, by facility: file_utilities_posix.cpp (the file utilities and folders),
// files_posix.cpp (open files), folders_posix.cpp (folders held open), share_modes_posix.cpp (the locks of "no
// sharing"), unnamed_files_posix.cpp (O_TMPFILE files and their names), carry_over_posix.cpp (owner, extended
// attributes, permission bits), held_files_posix.cpp (the job's own files deleted, replaced and moved),
// errors_posix.cpp, processors_posix.cpp (CPU affinity and quota), pending_files_posix.cpp (the stop
// signals held off while a named file is made), clock_posix.cpp, ansi_codec_posix.cpp; for the tool terminal_posix.cpp,
// host_codepage_posix.cpp and stop_posix.cpp.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "platform/backend.h"
#include "platform/platform.h"

namespace vexo::platform {

// An open file: its descriptor, and the name its errors speak of.
struct File::Impl {
    int fd = -1;
    Path path;  // the name it was opened under; an unnamed file's intended name until Link
    bool unnamed = false;
    bool locked = false;               // an unnamed file: Link has taken its lock
    std::optional<PathStatus> opened;  // what Open found the file to be
};

// A folder held open: its descriptor (O_DIRECTORY), the path it was opened under, and its volume.
struct Folder::Impl {
    int fd = -1;
    Path path;
    std::uint64_t volume = 0;
};

namespace detail {

// Raise of backend.h for an errno value, which is an int.
[[noreturn]] inline void Raise(const std::string& what, const Path& path, int code) {
    Raise(what, path, static_cast<std::uint32_t>(code));
}

// --- what a file's status says, and its folder (files_posix.cpp) ----------------------------

// The Windows read-only attribute, POSIX style: a regular file its owner may not write.
bool IsReadOnlyFile(const struct stat& st);
bool SameFile(const struct stat& a, const struct stat& b);  // one device, one inode
PathStatus StatusOf(const struct stat& st);                 // kind, identity, links, size, mode, times
// StatPath of `path`, relative to the folder descriptor `folder` (AT_FDCWD: the working folder).
PathStatus StatAt(int folder, const Path& path);
// The folder part of `path` for fsync after a rename: "." for a bare name, "/" for "/x".
Path FolderOf(const Path& path);
void SyncFolder(const Path& folder);  // fsync of the folder, so that its names are on disk; errno kept

// --- "no sharing" (share_modes_posix.cpp) ----------------------------------------------------

// Locks an open regular file exclusively; false (errno EWOULDBLOCK) when another holds it.
bool LockExclusive(int fd, const struct stat& st);
// True (errno EWOULDBLOCK) when another open file holds the lock of the regular file `path`
// (not followed when it is a symbolic link: removing a link touches no target).
bool HeldElsewhere(const Path& path);

}  // namespace detail
}  // namespace vexo::platform
