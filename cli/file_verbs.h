// encrypt and decrypt: the files that a command line names, and the library run on each.
//
// The library answers why it refused (filecipher::FileReport) and touches nothing then; the
// tool words that for the file concerned, and refuses itself what only a command line means:
// --out-dir over the file itself, a read-only file or one with other hard links in place, a
// file written twice in one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace vexo::cli {

class HostCodePage;

// One file operation.
struct FileJob {
    std::string source;       // as the command line wrote it
    std::string destination;  // as written, or built from --out-dir; the source itself in place
    bool inPlace = false;
    friend bool operator==(const FileJob&, const FileJob&) = default;
};

// The jobs that the operands of encrypt or decrypt ask for:
//
//   | option        | operands     | jobs                                       |
//   |---------------|--------------|--------------------------------------------|
//   | none          | SOURCE       | SOURCE in place                            |
//   | none          | SOURCE DEST  | SOURCE into DEST                           |
//   | --in-place    | FILE...      | each FILE in place                         |
//   | --out-dir DIR | FILE...      | each FILE into DIR/NAME, NAME its file name |
//
// Raises UsageError for no operand, an empty one, a third one without either option, both
// options together, or a FILE without a file name (ending in a separator) for --out-dir.
std::vector<FileJob> PlanFileJobs(const std::vector<std::string>& operands, bool inPlace,
                                  const std::optional<std::string>& outDir);

// How RunFileJobs runs the jobs.
struct FileRun {
    bool encrypt = true;
    bool deleteSource = false;  // jobs with a destination: delete the source once it holds the result
    bool breakLinks = false;    // in place: replace a file that has other hard links too
    bool outDir = false;        // jobs of --out-dir: a destination that is the source is refused
    bool report = false;        // a line for every file done (the forms for several files)
    bool quiet = false;         // no line for files done, no progress line
    std::string key;            // as the library is to receive it
    const HostCodePage* codePage = nullptr;  // --codepage, or none
};

// Runs the jobs in order, each whatever became of those before. Every failure writes one line
// to io.err, "vexocrypt: WHERE: REASON", WHERE the file concerned as the command line wrote it;
// with `report` and not `quiet` every success writes "SOURCE: encrypted" (in place) or
// "SOURCE -> DEST: encrypted". What an in-place result could not take over of its file (its
// owner, say) is said as "vexocrypt: warning: FILE: ...", with --quiet too. A file that this run
// has already written is not processed again. Answers kExitSuccess when every job succeeded,
// and kExitFailure otherwise.
int RunFileJobs(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io);

// `path` as the library is to receive it. The library takes only the system's own separator as
// one ("\" and ":" on Windows, "/" on POSIX), and refuses a file without a folder part, so each
// "/" becomes the system's separator and a bare file name gets "./" (".\") in front.
std::string LibraryPath(const std::string& path);

// The part of `path` after its last separator ("/" or a system separator), all of it when it
// has none.
std::string FileNamePart(const std::string& path);

}  // namespace vexo::cli
