// encrypt and decrypt with "-" for standard input or output: the tool as a filter, in the
// habit of coreutils.
//
//   | operands  | reads                 | writes                                          |
//   |-----------|-----------------------|-------------------------------------------------|
//   | -         | standard input        | standard output (the same as "- -")             |
//   | - -       | standard input        | standard output                                 |
//   | - DEST    | standard input        | DEST, replaced in one step                      |
//   | SOURCE -  | the file SOURCE       | standard output                                 |
//
// A file really named "-" is reached as "./-". The bytes stream through in bounded memory,
// with the block loop and layout of the library's own (CipherStream): each piece read goes out
// as the whole blocks it completes, the last 0 to 7 bytes are held back until the input ends
// and then copied unchanged. A piece of standard input is what it has at hand, up to
// kStreamPiece bytes, so that nothing waits for more than one byte to come; a named SOURCE
// (read through platform::File) gives whole pieces of kStreamPiece. With more than one thread
// (StreamJob::threads) the caller's thread reads the pieces ahead while workers, each with a
// CipherStream of its own, encipher them and one writer puts them out in the order they were
// read; at most two pieces a worker are in flight. The output is the same for every number of
// threads.
//
// Standard input that is a regular file (a shell's "< FILE") is read from its position on, as
// cat would read it, and left after its last byte. Into a file DEST it goes through the file
// job of the file forms (RunFileJobs: slices on threads, the progress line, the refusals and
// their lines), which reads it where it is and never deletes or replaces it.
//
// Into a file DEST the result is otherwise written as --out of the configuration-string verbs
// is (WriteFileBy): into a new file beside DEST, flushed, which then replaces DEST in one step
// (a read-only DEST is refused, as the file forms refuse it); a new DEST takes the permission
// bits of SOURCE, or of standard input when that is a file, without the umask; a failure (a
// read error of the input included) or a signal leaves DEST as it was and no partial file. A
// DEST that is a device or a FIFO is written as it is. An input that ends early, a writer gone,
// is an end like any other. Standard output, by contrast, has had the pieces before a failure:
// a reader sees a partial stream then, and the tool exits 1 with a line naming standard input
// or standard output and the cause.
//
// On a terminal (standard error, not --quiet) a stream shows the progress line of the file
// forms (cli/progress.h): with its size when the source is a regular file of kProgressMinimum
// bytes or more; counting the bytes done, once that many have passed, when its size is not
// known.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace vexo::cli {

class HostCodePage;

// The operand that stands for standard input or output.
inline constexpr char kStandardStream[] = "-";

// The most bytes read at once.
inline constexpr std::size_t kStreamPiece = std::size_t{256} * 1024;
// The most threads that encipher a stream.
inline constexpr unsigned kStreamThreads = 64;

// One stream job: a file, or standard input or output where there is none.
struct StreamJob {
    std::optional<std::string> source;       // nothing: standard input
    std::optional<std::string> destination;  // nothing: standard output
    bool keepExisting = false;               // -n: a destination that exists is kept
    unsigned threads = 0;                    // -j: the threads that encipher; 0 every usable one
    bool quiet = false;                      // no progress line
};

// The stream job that the operands of encrypt or decrypt ask for, or nothing when none of them
// is "-" (the files' forms, PlanFileJobs). Raises UsageError for "-" more than once among the
// FILEs, or with --in-place, --out-dir or --delete-source: standard input cannot be written
// back to or deleted, and a stream to standard output may break off after the source is gone.
std::optional<StreamJob> PlanStreamJob(const std::vector<std::string>& operands, bool inPlace, bool outDir,
                                       bool deleteSource);

// Runs `job` with `key` (as the library is to receive it, read through `codePage` when given).
// Answers kExitSuccess; raises ToolFailure with the line to show for any failure.
int RunStreamJob(const StreamJob& job, bool encrypt, const std::string& key, const HostCodePage* codePage,
                 const ToolIo& io);

}  // namespace vexo::cli
