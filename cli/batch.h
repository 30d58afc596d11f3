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

namespace vexo::cli {

// Runs one job with `options`, writing its report to `lines`; answers whether it succeeded.
// Called on any thread of the run.
using JobRun = std::function<bool(const FileJob& job, const filecipher::JobOptions& options, std::ostream& lines)>;

// Runs `jobs` through `runJob` and writes their lines to io.err in the order of `jobs`; answers
// kExitSuccess when every job succeeded, and kExitFailure otherwise. An error that a job raises
// ends the run: it is raised again once the lines of the jobs done are written.
//
// Up to run.threads jobs run at once (0: every usable processor), the first on the caller's
// thread, never more than the process can have pending temporary files; a job shares the blocks
// of its file among the threads not busy divided by the jobs not yet started, at least 1.
// The outcome is that of the jobs one after the other:
// - a job waits for every earlier job that may touch one of its files: one whose paths (sources,
//   destinations, the ends of those that are links) lead to the same file, or have the same
//   NameKey, which covers a DEST that no file stands at yet under any spelling of its folder;
// - on a full disk the jobs that fail are those that -j 1 fails: before it writes, a job waits
//   for the earlier ones to come as far, and then, unless the free room (platform::FreeRoom)
//   holds its result beside those of every job under way, for them to be done.
// A progress line (cli/progress.h) shows the whole run.
int RunBatch(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io, const JobRun& runJob);

// The file name part of `path` (FileNamePart) in the form that every spelling a file system may
// take for that name shares: ASCII letters in lower case, each run of characters from 0x80 up
// (a double-byte character whole) as one "?", and without trailing dots and spaces, which
// Windows drops. Names that differ and share a key only make their jobs wait for each other.
std::string NameKey(const std::string& path);

}  // namespace vexo::cli
