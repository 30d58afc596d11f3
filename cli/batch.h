// The jobs of one encrypt or decrypt run on up to -j threads, with the outcome and the report
// that running them one after the other would give.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/file_verbs.h"
#include "library/crypt_unit.h"
#include "library/source_claims.h"

namespace vexo::cli {

// What the batch gives a job that it runs: the options of its file job, and what the batch
// knows of the job's files from its planning.
struct BatchJob {
    // Its beforeWriting holds the job back until the room of its result is counted out.
    filecipher::JobOptions options;
    // To be called once the job is planned and will write, with the bytes its result takes
    // (the source's size) and the folder it goes in: the room is counted out from then on, so
    // that beforeWriting finds it counted. Empty when the batch counts none.
    std::function<void(std::uint64_t bytes, const std::string& folder)> planned;
    // What the batch has seen of the job's paths in the listings of their folders, for its plan.
    filecipher::PlanLooks looks;
    // Whether a later job may touch one of this job's files, and waits for it: what this job
    // writes is then to be remembered (FileRun::report: "written in this run"). Asked once the
    // job has written.
    std::function<bool()> touchedLater = [] { return false; };
};

// Runs one job as `batch` says, writing its report to `lines`; answers whether it succeeded.
// Called on any thread of the run.
using JobRun = std::function<bool(const FileJob& job, const BatchJob& batch, std::ostream& lines)>;

// Runs `jobs` through `runJob` and writes their lines to io.err in the order of `jobs`; answers
// kExitSuccess when every job succeeded, and kExitFailure otherwise. An error that a job raises
// ends the run: it is raised again once the lines of the jobs done are written.
//
// Up to run.threads jobs run at once (0: every usable processor), never more than the process
// can have pending temporary files; a job shares the blocks of its file among the threads not
// busy divided by the jobs not yet started, at least 1. The caller's thread plans the jobs in
// their order and then runs jobs too, while the other threads start and take each job as soon
// as it is planned; with one thread, or a progress line (which shows the whole run's size), the
// plan is made before the first job starts.
// The outcome is that of the jobs one after the other:
// - a job waits for every earlier job that may touch one of its files: one whose paths (sources,
//   destinations, the ends of those that are links) lead to the same file, or have the same
//   NameKey, which covers a DEST that no file stands at yet under any spelling of its folder;
// - on a full disk the jobs that fail are those that -j 1 fails: the room of the jobs' results
//   is counted out in the order of the jobs, each job's once it is planned and before it writes,
//   against a figure of the free room (platform::FreeRoom) that is asked again only when it no
//   longer holds the next result; a result that it does not hold waits until every earlier job
//   is done.
// A progress line (cli/progress.h) shows the whole run.
int RunBatch(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io, const JobRun& runJob);

// The file name part of `path` (FileNamePart) in the form that every spelling a file system may
// take for that name shares: ASCII letters in lower case, each run of characters from 0x80 up
// (a double-byte character whole) as one "?", and without trailing dots and spaces, which
// Windows drops. Names that differ and share a key only make their jobs wait for each other.
std::string NameKey(const std::string& path);

}  // namespace vexo::cli
