// What a backend (posix/, win32/) does for the public calls of platform.h that reach the file
// system: the work of each. The public call (file_calls.cpp) counts itself and asks the
// fault-injection hook before it hands over; these neither count nor ask. Not part of the
// layer's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vexo::platform::detail {

// --- file utilities (platform.h tells what each does) ----------------------------------------

bool FileExists(const Path& path);
bool DirectoryExists(const Path& path);
bool CreateDir(const Path& path);
bool RemoveDir(const Path& path);
bool DeleteFile(const Path& path);
std::optional<std::vector<FolderEntry>> ListFolder(const Path& path);
std::optional<FileId> GetFileId(const Path& path);
PathStatus StatPath(const Path& path);
std::optional<std::uint64_t> FreeRoom(const Path& path);
std::optional<Path> FollowLinks(const Path& path);

// --- folders held open: the Folder members, on the folder `f` -------------------------------
//
// OpenFolder and OpenUnnamedIn are declared in platform.h, as Folder's and File's friends.

struct FolderAccess {
    static const Folder::Impl& Of(const Folder& folder) { return *folder.impl_; }
};
const Path& PathOf(const Folder::Impl& f) noexcept;
std::optional<std::vector<FolderName>> Names(const Folder::Impl& f, std::size_t limit);
PathStatus Stat(const Folder::Impl& f, const Path& name);

// --- open files: the File members, on the open file `f` -------------------------------------
//
// Open, OpenUnnamed, StandardInput and the calls on held files (DeleteHeldFile,
// ReplaceByOutput, MoveOutputTo) are declared in platform.h, as File's friends.

// The open file of `impl`; raises PlatformError ("`what`: the file is not open") when there is
// none (never opened, moved from, closed).
File::Impl& Require(const std::unique_ptr<File::Impl>& impl, const char* what);
bool IsOpen(const std::unique_ptr<File::Impl>& impl) noexcept;
// The name that the errors of `f` speak of: the path it was opened under, or an unnamed file's
// intended name.
const Path& PathOf(const File::Impl& f) noexcept;

std::uint64_t Size(File::Impl& f);
std::size_t Read(File::Impl& f, void* buffer, std::size_t count);
// `end`: where the caller knows the file to end (File::ReadAt), kNoEnd when it does not.
inline constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};
std::size_t ReadAt(File::Impl& f, void* buffer, std::size_t count, std::uint64_t offset, std::uint64_t end);
void Write(File::Impl& f, const void* buffer, std::size_t count);
void WriteAt(File::Impl& f, const void* buffer, std::size_t count, std::uint64_t offset);
std::uint64_t Position(File::Impl& f);
void SetPosition(File::Impl& f, std::uint64_t offset);
void FlushToDisk(File::Impl& f);
void Close(File::Impl& f);  // the handle is gone, whatever it raises
PathStatus Status(File::Impl& f);
// What Open found `f` to be, when it looked (File::OpenedStatus); nothing else.
std::optional<PathStatus> OpenedStatus(const File::Impl& f);
void Link(File::Impl& f, const Path& path, bool durable);
// Link without the hold; relative to `folder` when it is given.
void Place(File::Impl& f, const Folder::Impl* folder, const Path& path, bool durable);
CarryReport CarryOver(File::Impl& f, const File::Impl& source);
void SetPermissions(File::Impl& f, std::uint32_t mode);

// Whether a file held without sharing cannot be deleted (Windows). DeleteHeldFile then lets go
// of it and deletes it through the public Close and DeleteFile, which count and fail as
// themselves, and the public DeleteHeldFile leaves it all to the backend.
bool HoldStopsDeletion() noexcept;

// --- time ------------------------------------------------------------------------------------

LocalTime Now();  // the system clock

// --- errors ----------------------------------------------------------------------------------

// Raises the backend's PlatformError: "`what` 'path': " and the system's text for `code`.
[[noreturn]] void Raise(const std::string& what, const Path& path, std::uint32_t code);

// What an injected failure carries (fault_injection.h), in the backend's own terms, as its real
// failures of the kind say it.
struct InjectedFailure {
    std::uint32_t failed;        // a call that failed: EIO / ERROR_GEN_FAILURE
    std::uint32_t diskFull;      // a write that stored less: ENOSPC / ERROR_DISK_FULL
    const char* shortWrite;      // "cannot write" / "cannot write all bytes to"
    const char* setPermissions;  // "cannot set the permissions of" / "cannot set the attributes of"
};
extern const InjectedFailure kInjectedFailure;

}  // namespace vexo::platform::detail
