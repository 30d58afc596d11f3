// encrypt and decrypt: the files that a command line names, and the library run on each.
//
// The library answers why it refused (filecipher::FileReport) and touches nothing then; the
// tool words that for the file concerned, and refuses itself what only a command line means:
// --out-dir over the file itself, a read-only file or one with other hard links in place, a
// source with other hard links for --delete-source, a file written twice in one run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

class HostCodePage;

// One file operation.
struct FileJob {
    std::string source;       // as the command line wrote it
    std::string destination;  // as written, or built from --out-dir; the source itself in place
    bool inPlace = false;
    // Standard input that is a regular file, read from its position on instead of a file at
    // `source`, which then only names it (filecipher::PlanHeldSourceJob); only with a
    // destination.
    std::shared_ptr<platform::File> input = {};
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
    bool deleteSource = false;               // jobs with a destination: delete the source once it holds the result
    bool breakLinks = false;                 // in place and --delete-source: a file with other hard links too
    bool keepExisting = false;               // -n: jobs with a destination keep anything standing there
    bool outDir = false;                     // jobs of --out-dir: a destination that is the source is refused
    bool report = false;                     // a line for every file done (the forms for several files)
    bool quiet = false;                      // no line for files done, no progress line
    unsigned threads = 1;                    // -j: the threads that the run may keep busy; 0 every usable one
    std::string key;                         // as the library is to receive it
    const HostCodePage* codePage = nullptr;  // --codepage, or none
};

// Runs the jobs, each whatever became of those before it in the list. Every failure writes one
// line to io.err, "vexocrypt: WHERE: REASON", WHERE the file concerned as the command line wrote
// it and REASON what was being done and the cause (the words of each filecipher::FileProblem
// are in one table, kWordings); every name in a line is shown as ShownName (cli/messages.h)
// shows it. With `report` and not `quiet` every success writes "SOURCE: encrypted" (in place) or
// "SOURCE -> DEST: encrypted"; with `keepExisting` a destination that something stands at, or
// that something takes while the job runs, is kept untouched: "vexocrypt: DEST: exists; kept
// (--no-clobber)". What an in-place result could not take over of its file (its
// owner, say) is said as "vexocrypt: warning: FILE: ...", with --quiet too. A file that this run
// has already written is not processed again. Answers kExitSuccess when every job succeeded,
// and kExitFailure otherwise.
//
// Up to `threads` jobs run at once, each on a thread of the run's own (the first on the caller's
// thread; never more at once than the process can have pending temporary files), and a job
// shares the blocks of its file among the threads not busy divided by the jobs not yet started,
// at least 1: one job alone gets them all, and while `threads` jobs or more remain each gets
// one. The outcome is that of running the jobs one after the other: a job waits for every
// earlier job that may touch one of its files, and the lines of a job are written once those of
// every earlier job are, so that the report is the same for every number of threads. Two jobs
// may touch the same file, by what is known before either runs, when one of the files at their
// paths (sources, destinations, and the ends of those that are links) is the same file, or when
// two of those paths have the same NameKey: that covers a destination that no file stands at
// yet, under any spelling of its folder. Jobs on different files of alike names only wait for
// each other, needlessly but harmlessly. On a full disk too the jobs that fail are those that
// fail one after the other: before it writes, a job waits for the earlier ones to come as far,
// and then, unless the free room that the file system reports (platform::FreeRoom) holds its
// result beside the results of every job under way, for the earlier jobs to be done. A
// progress line (cli/progress.h) shows the whole run.
int RunFileJobs(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io);

// The file name part of `path` (FileNamePart) in the form that every spelling a file system may
// take for that name shares: ASCII letters in lower case, each run of characters from 0x80 up
// (a double-byte character whole) as one "?", and without trailing dots and spaces, which
// Windows drops.
std::string NameKey(const std::string& path);

// The part of `path` after its last separator ("/" or a system separator), all of it when it
// has none.
std::string FileNamePart(const std::string& path);

}  // namespace vexo::cli
