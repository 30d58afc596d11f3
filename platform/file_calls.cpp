// The public calls of platform.h that reach the file system, for both backends. Each adds one to
// the calling thread's FileSystemCallCount, whatever it does inside; asks the fault-injection
// hook (platform_internal.h) once, and fails as fault_injection.h describes when the hook
// answers true; and otherwise hands the work to the backend (backend.h). Destructors, moves,
// conversions, time and process queries do not count.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vexo::platform {

namespace {

using detail::Injected;
using detail::kInjectedFailure;
using detail::PathOf;
using faults::Facility;

thread_local std::uint64_t file_system_calls = 0;

void CountFileSystemCall() noexcept { ++file_system_calls; }

// How an injected failure of a file utility answers: false, with the code of a failed call.
bool Refuse() {
    SetLastErrorCode(kInjectedFailure.failed);
    return false;
}

// A file utility: counted, failed when the hook says so (false or nothing, as Refuse leaves
// it), else done by the backend's `work`.
template <class Answer>
Answer Utility(Facility facility, Answer (*work)(const Path&), const Path& path) {
    CountFileSystemCall();
    if (Injected(facility, path)) {
        Refuse();
        return Answer{};
    }
    return work(path);
}

// How an injected failure of a File member raises.
[[noreturn]] void RaiseInjected(const char* what, const Path& path) {
    detail::Raise(what, path, kInjectedFailure.failed);
}

}  // namespace

std::uint64_t FileSystemCallCount() { return file_system_calls; }

// --- file utilities --------------------------------------------------------------------------

bool FileExists(const Path& path) { return Utility(Facility::FileExists, detail::FileExists, path); }
bool DirectoryExists(const Path& path) { return Utility(Facility::DirectoryExists, detail::DirectoryExists, path); }
bool CreateDir(const Path& path) { return Utility(Facility::CreateDir, detail::CreateDir, path); }
bool RemoveDir(const Path& path) { return Utility(Facility::RemoveDir, detail::RemoveDir, path); }
bool DeleteFile(const Path& path) { return Utility(Facility::DeleteFile, detail::DeleteFile, path); }

// Counted, never failed on purpose.
std::optional<std::vector<FolderEntry>> ListFolder(const Path& path) {
    CountFileSystemCall();
    return detail::ListFolder(path);
}

std::optional<FileId> GetFileId(const Path& path) { return Utility(Facility::GetFileId, detail::GetFileId, path); }

std::optional<Path> FollowLinks(const Path& path) { return Utility(Facility::FollowLinks, detail::FollowLinks, path); }

// Fails on purpose as Stat: nothing, with the code of a failed call.
std::optional<std::uint64_t> FreeRoom(const Path& path) { return Utility(Facility::Stat, detail::FreeRoom, path); }

// A failure is told in the answer, not in the system's error code.
PathStatus StatPath(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::Stat, path)) {
        PathStatus status;
        status.error = kInjectedFailure.failed;
        return status;
    }
    return detail::StatPath(path);
}

// --- folders held open ----------------------------------------------------------------------

// Fails on purpose as Open.
Folder Folder::Open(const Path& path) {
    CountFileSystemCall();
    if (Injected(Facility::Open, path)) RaiseInjected("cannot open", path);
    return detail::OpenFolder(path);
}

// Counted, never failed on purpose, as ListFolder.
std::optional<std::vector<FolderName>> Folder::Names(std::size_t limit) const {
    CountFileSystemCall();
    return detail::Names(*impl_, limit);
}

// Fails on purpose as StatPath, for the whole path.
PathStatus Folder::Stat(const Path& name) const {
    CountFileSystemCall();
    if (Injected(Facility::Stat, JoinPath(detail::PathOf(*impl_), name))) {
        PathStatus status;
        status.error = kInjectedFailure.failed;
        return status;
    }
    return detail::Stat(*impl_, name);
}

// --- open files ------------------------------------------------------------------------------

File File::Open(const Path& path, OpenMode mode) {
    CountFileSystemCall();
    if (Injected(Facility::Open, path)) RaiseInjected("cannot open", path);
    return detail::Open(path, mode);
}

std::optional<File> File::OpenUnnamed(const Path& folder, const Path& intended, std::uint32_t permissions) {
    CountFileSystemCall();
    if (Injected(Facility::OpenUnnamed, intended) || detail::UnnamedFilesRefused()) return std::nullopt;
    return detail::OpenUnnamed(folder, intended, permissions);
}

std::optional<File> File::OpenUnnamed(const Folder& folder, const Path& intended, std::uint32_t permissions) {
    CountFileSystemCall();
    if (Injected(Facility::OpenUnnamed, intended) || detail::UnnamedFilesRefused()) return std::nullopt;
    return detail::OpenUnnamedIn(folder, intended, permissions);
}

// Counted, never failed on purpose.
std::optional<File> File::StandardInput(const Path& name) {
    CountFileSystemCall();
    return detail::StandardInput(name);
}

std::uint64_t File::Size() const {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "size");
    if (Injected(Facility::Size, PathOf(f))) RaiseInjected("cannot read the size of", PathOf(f));
    return detail::Size(f);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "read");
    if (Injected(Facility::Read, PathOf(f))) RaiseInjected("cannot read", PathOf(f));
    return detail::Read(f, buffer, count);
}

std::size_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
    return ReadAt(buffer, count, offset, detail::kNoEnd);
}

std::size_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset, std::uint64_t end) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "read");
    if (Injected(Facility::Read, PathOf(f))) RaiseInjected("cannot read", PathOf(f));
    return detail::ReadAt(f, buffer, count, offset, end);
}

// An injected failure of a write stores the first half of the bytes, as a disk that fills up
// meanwhile would, and raises as a short write.
void File::Write(const void* buffer, std::size_t count) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "write");
    const bool full = Injected(Facility::Write, PathOf(f));
    detail::Write(f, buffer, full ? count / 2 : count);
    if (full) detail::Raise(kInjectedFailure.shortWrite, PathOf(f), kInjectedFailure.diskFull);
}

void File::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "write");
    const bool full = Injected(Facility::Write, PathOf(f));
    detail::WriteAt(f, buffer, full ? count / 2 : count, offset);
    if (full) detail::Raise(kInjectedFailure.shortWrite, PathOf(f), kInjectedFailure.diskFull);
}

// Counted, never failed on purpose.
std::uint64_t File::Position() const {
    CountFileSystemCall();
    return detail::Position(detail::Require(impl_, "position"));
}

void File::SetPosition(std::uint64_t offset) {
    CountFileSystemCall();
    detail::SetPosition(detail::Require(impl_, "position"), offset);
}

void File::FlushToDisk() {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "flush");
    if (Injected(Facility::Flush, PathOf(f))) RaiseInjected("cannot flush", PathOf(f));
    detail::FlushToDisk(f);
}

void File::Close() {
    CountFileSystemCall();
    if (!detail::IsOpen(impl_)) return;                            // closing twice is harmless
    const bool fails = Injected(Facility::Close, PathOf(*impl_));  // after closing, as the system's close fails
    detail::Close(*impl_);
    if (fails) RaiseInjected("cannot close", PathOf(*impl_));
}

PathStatus File::Status() const {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "status");
    if (Injected(Facility::Status, PathOf(f))) RaiseInjected("cannot look at", PathOf(f));
    return detail::Status(f);
}

// The look that Open took is not counted again; a file that Open did not look at is looked at
// as Status.
PathStatus File::OpenedStatus() const {
    if (auto opened = detail::OpenedStatus(detail::Require(impl_, "status"))) return *opened;
    return Status();
}

void File::Link(const Path& path, bool durable) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "link");
    if (Injected(Facility::Link, path)) RaiseInjected("cannot create", path);
    detail::Link(f, path, durable);
}

void File::Place(const Path& path, bool durable) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "link");
    if (Injected(Facility::Link, path)) RaiseInjected("cannot create", path);
    detail::Place(f, nullptr, path, durable);
}

void File::Place(const Folder& folder, const Path& path, bool durable) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "link");
    if (Injected(Facility::Link, path)) RaiseInjected("cannot create", path);
    detail::Place(f, &detail::FolderAccess::Of(folder), path, durable);
}

CarryReport File::CarryOver(const File& source) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "carry over");
    const auto& s = detail::Require(source.impl_, "carry over");
    if (Injected(Facility::CarryOver, PathOf(f))) RaiseInjected(kInjectedFailure.setPermissions, PathOf(f));
    return detail::CarryOver(f, s);
}

void File::SetPermissions(std::uint32_t mode) {
    CountFileSystemCall();
    auto& f = detail::Require(impl_, "set permissions");
    if (Injected(Facility::SetPermissions, PathOf(f))) RaiseInjected(kInjectedFailure.setPermissions, PathOf(f));
    detail::SetPermissions(f, mode);
}

// --- the job's own files ---------------------------------------------------------------------

bool DeleteHeldFile(const Path& path, File& held) {
    if (detail::HoldStopsDeletion()) return detail::DeleteHeldFile(path, held);  // counted as Close and DeleteFile
    CountFileSystemCall();
    if (Injected(Facility::DeleteFile, path)) return Refuse();
    return detail::DeleteHeldFile(path, held);
}

bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable) {
    CountFileSystemCall();
    if (Injected(Facility::ReplaceFile, from)) return Refuse();
    return detail::ReplaceByOutput(from, output, to, heldTarget, durable);
}

bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable) {
    CountFileSystemCall();
    if (Injected(Facility::RenameFile, from)) return Refuse();
    return detail::MoveOutputTo(from, output, to, durable);
}

}  // namespace vexo::platform
