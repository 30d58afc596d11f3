// Fault injection for the tests of the layer's callers: the N-th call the calling thread makes
// into the layer fails the way the system fails it, so that a test can walk N over every call
// site of an operation and check what the operation answers and leaves on disk.
//
// Only the test variant of the layer, vexo_platform_faulty (built with VEXO_FAULT_INJECTION),
// defines the control functions below. In the production variant, vexo_platform, the hook that
// every facility calls is a constant false that the compiler removes, and a program calling
// Arm or SetObserver does not link.
//
// What an injected failure does, per facility:
//
//   | facility                                  | the failing call                                  |
//   |-------------------------------------------|---------------------------------------------------|
//   | FileExists, DirectoryExists               | answers false                                     |
//   | GetFileId                                 | answers nothing                                   |
//   | CreateDir, RemoveDir, DeleteFile,         | answers false and changes nothing                 |
//   | RenameFile (MoveOutputTo),                |                                                   |
//   | ReplaceFile (ReplaceByOutput)             |                                                   |
//   | Open (and Folder::Open), Size, Read,      | raises PlatformError: nothing opened, read or     |
//   | Flush                                     | flushed                                           |
//   | Write                                     | stores the first half of the bytes, then raises   |
//   |                                           | PlatformError (a full disk: a short write)        |
//   | Close                                     | closes the file, then raises PlatformError        |
//   | Stat (and FreeRoom, Folder::Stat)         | answers Missing (error EIO / ERROR_GEN_FAILURE);  |
//   |                                           | FreeRoom answers nothing                          |
//   | FollowLinks                               | answers nothing                                   |
//   | OpenUnnamed                               | answers nothing, as a system without unnamed      |
//   |                                           | files does                                        |
//   | Status, Link (and Place), CarryOver,      | raises PlatformError and changes nothing          |
//   | SetPermissions                            |                                                   |
//
// Failed utilities leave the system's error code set (EIO / ERROR_GEN_FAILURE; a short write
// ENOSPC / ERROR_DISK_FULL), as real failures do.
//
// State is per thread: only the calls of the thread that armed it count, fail or reach its
// observer, so tests may run other threads beside an armed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vexo::platform::faults {

enum class Facility : std::uint8_t {
    FileExists,
    DirectoryExists,
    GetFileId,
    CreateDir,
    DeleteFile,
    RenameFile,
    ReplaceFile,
    Open,
    Size,
    Read,
    Write,
    Flush,
    Close,
    Stat,
    FollowLinks,
    OpenUnnamed,
    Status,
    Link,
    CarryOver,
    SetPermissions,
    RemoveDir,
};
inline constexpr std::size_t kFacilityCount = 21;

// "Open", "Write", ... as the enumerators are spelled.
const char* FacilityName(Facility facility);

// One call into the layer: its facility and the path it concerns (a name in a folder held open
// joined with the folder's path).
struct Call {
    Facility facility;
    std::string path;
};

enum class Persistence {
    Once,        // only the armed call fails
    FromThenOn,  // the armed call and every later call of the same facility fail
};

// Arms the calling thread: its calls are numbered from 1 again, its trace starts empty, and its
// call number `nth` fails (nth 0: none fails, the calls are only traced).
void Arm(std::uint64_t nth, Persistence persistence = Persistence::Once);
// No more failures on the calling thread; the trace and the observer stay.
void Disarm();
// The calls of the calling thread since its last Arm, in order.
std::vector<Call> Trace();
// Runs `observer` at each call of the calling thread (after Arm), before the call does anything
// and before it is failed, with the call's number: a stop point from which a test looks at the
// disk in the middle of an operation. An empty function removes it.
void SetObserver(std::function<void(std::uint64_t number, const Call& call)> observer);

// Fails the `nth` call (from 1) of `facility` that any thread makes from now on, once, as Arm
// would fail it; 0 stops it. For the threads that a job starts, which no test can arm.
void ArmAnyThread(Facility facility, std::uint64_t nth);

// Makes Now() answer `when` on every thread, as a clock that stands still would (nothing: the
// system clock again). For two jobs that draw one stamp.
void SetClock(std::optional<LocalTime> when);

// Makes File::OpenUnnamed answer nothing on every thread, as on a file system without unnamed
// files, so that the named temporary files are used (false: unnamed files again).
void RefuseUnnamedFiles(bool refuse);

// Makes every deletion of a file (DeleteFile, DeleteHeldFile) on every thread answer that it
// succeeded while it deletes nothing, as DeleteFileA does on a read-only mount under Wine
// (false: files are deleted again). What a deletion checks beforehand still counts.
void PretendDeletions(bool pretend);

}  // namespace vexo::platform::faults
