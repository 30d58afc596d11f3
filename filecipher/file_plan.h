// What a file job is to do, found out once, before anything is written: which files it reads and
// replaces, as the disk shows them, and the reason it cannot start, if there is one. The library,
// the C interface and the tool all decide from the plan; none looks at the disk again for it.
// The run itself (TFileDES) checks again only what may have changed meanwhile, under its hold of
// the files (File::Open, ReplaceByOutput).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "filecipher/file_report.h"
#include "platform/platform.h"

namespace vexo::filecipher {

// What becomes of the source once the destination holds the complete result.
enum class SourceAfter {
    Kept,      // a separate destination; the source stays
    Deleted,   // a separate destination; the source is deleted afterwards
    Replaced,  // in place: the destination is the source, which the result replaces
};

struct FilePlan {
    // The paths as the caller gave them (8-bit ANSI), and in UTF-16, each converted once. In
    // place the destination is the source.
    std::string source, destination;
    std::u16string source16, destination16;
    SourceAfter after = SourceAfter::Kept;
    // Whatever stands at the destination (a link to nothing too) is kept: the job is refused
    // (DestinationExists), by the plan or, when it appears later, by the result's final step,
    // which then gives the result the destination's name only where nothing has it. In place
    // the destination is the source, which always stands there.
    bool keepExisting = false;
    bool sameFile = false;               // the destination given is the source, under any spelling
    platform::PathStatus from;           // the source
    std::string target;                  // the file the result replaces: the destination, links followed
    platform::PathStatus targetBefore;   // what stood there (in place: `from`)
    std::optional<FileFailure> refusal;  // why the job cannot start; the rest may be unset then
    // A source that the caller holds open instead of a path (standard input, say): read from
    // `sourceOffset` on, never locked, deleted or replaced, and left positioned after the last
    // byte read, as a sequential read would leave it; `source` only names it.
    std::shared_ptr<platform::File> heldSource;
    std::uint64_t sourceOffset = 0;
    // The source as the plan opened it (PlanLooks::sourceRegular): the run reads it through this
    // open instead of opening it again.
    std::shared_ptr<platform::File> openedSource;
    // The destination's folder, held open by the caller (PlanLooks): the new file is made and
    // named in it, when the result goes to the destination itself (no link followed).
    std::shared_ptr<const platform::Folder> destinationFolder;
};

// What the caller has seen of a job's paths already, so that the plan need not look at them
// again: the tool's batch reads the listings of the folders that many of its files share.
struct PlanLooks {
    // The listing of the source's folder shows a regular file, no link, at the source: the plan
    // opens it (OpenMode::ReadAsOpened) instead of looking at it, and takes the open's look
    // (File::OpenedStatus) as its own; the open's failure is its refusal. For a source that is
    // kept only: one to be deleted or replaced is looked at, and opened by the run.
    bool sourceRegular = false;
    // The destination's folder, held open (FilePlan::destinationFolder): the plan's look at the
    // destination goes relative to it.
    std::shared_ptr<const platform::Folder> destinationFolder;
    // The whole listing of destinationFolder shows nothing at the destination's name, and
    // nothing has come there since that the caller knows of: the plan does not look.
    bool destinationMissing = false;
};

// The system's error code for a path that is there but no regular file: a folder (IsFolder), or
// a FIFO, a device, a socket (NotRegular).
std::uint32_t KindCode(platform::FileKind kind);

// Plans a job from `source` into `destination` with `after` as asked. A destination that is the
// source (the same string, or the same file under another name) is refused, unless `after` is
// Replaced (the destination names the source) or `inPlaceWhenSame` turns the job into one in
// place. Refused too: a source that is missing or no regular file, a source to be deleted
// whose name is a symbolic link (SourceIsLink: the deletion would leave the file it names), a
// destination that is a folder, a FIFO, a device or a socket, a read-only destination, a link
// to nothing, and a destination without a folder part, and with `keepExisting`
// (FilePlan::keepExisting) anything at the destination. `looks` is what the caller has seen of
// the paths already (PlanLooks). Raises nothing; an error of the disk is a refusal.
FilePlan PlanFileJob(const std::string& source, const std::string& destination, SourceAfter after,
                     bool inPlaceWhenSame = false, bool keepExisting = false, const PlanLooks& looks = {});

// Plans a job from the regular file `held`, which the caller holds open, from its position on
// (FilePlan::heldSource), into `destination` (SourceAfter::Kept); `name` names the source in
// reports. The destination is refused as by PlanFileJob, but a destination that is the held
// file itself is not: the result, made from what is read through `held`, replaces it. A held
// file that is no regular file is refused as a source at a path would be. Raises nothing.
FilePlan PlanHeldSourceJob(std::shared_ptr<platform::File> held, const std::string& name,
                           const std::string& destination, bool keepExisting = false);

}  // namespace vexo::filecipher
