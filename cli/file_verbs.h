// encrypt and decrypt: the files that a command line names, and the library run on each. The
// tool words the library's refusals for the file concerned, and refuses itself what only a
// command line means (--out-dir over the file itself, a file written twice in one run, ...).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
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

// Runs the jobs, each whatever became of those before it, on the threads of RunBatch
// (cli/batch.h); answers kExitSuccess when every job succeeded, and kExitFailure otherwise.
//
// Every failure writes one line to io.err, "vexocrypt: WHERE: REASON", WHERE the file concerned
// as the command line wrote it (as ShownName shows it) and REASON the step and the cause, in the
// words of the product's text table (library/messages.h). With run.report and not run.quiet
// every success writes "SOURCE: encrypted" (in place) or "SOURCE -> DEST: encrypted". What an
// in-place result could not take over of its file (its owner, say) is a warning, with --quiet
// too. A file that the run has already written is not processed again.
int RunFileJobs(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io);

// The part of `path` after its last separator ("/" or a system separator), all of it when it
// has none.
std::string FileNamePart(const std::string& path);

}  // namespace vexo::cli
