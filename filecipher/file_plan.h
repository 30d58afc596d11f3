// What a file job is to do, found out once, before anything is written: which files it reads and
// replaces, as the disk shows them, and the reason it cannot start, if there is one. The library,
// the C interface and the tool all decide from the plan; none looks at the disk again for it.
// The run itself (TFileDES) checks again only what may have changed meanwhile, under its hold of
// the files (File::Open, ReplaceByOutput).
#pragma once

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
// (FilePlan::keepExisting) anything at the destination. Raises nothing; an error of the disk is
// a refusal.
FilePlan PlanFileJob(const std::string& source, const std::string& destination, SourceAfter after,
                     bool inPlaceWhenSame = false, bool keepExisting = false);

}  // namespace vexo::filecipher
