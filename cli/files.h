// Whole-file reading and writing for the tool's own files (key file, --in, --out). Paths are
// 8-bit strings as the command line gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>

#include "cli/cli.h"

namespace vexo::cli {

// All the bytes of `in`, at most `limit`: read in pieces, never more than limit + 1 bytes, so
// that an endless source (/dev/zero, a pipe that never ends) costs no more than a long one.
// Raises ToolFailure "WHAT is larger than LIMIT" beyond it; what the buffer raises passes out.
std::string ReadBounded(std::streambuf& in, std::size_t limit, const std::string& what);

// The bytes of the file at `path`, at most `limit`. Raises ToolFailure naming `role` ("key
// file") and the path, with the system's reason, when the file cannot be read, and as
// ReadBounded when it holds more.
std::string ReadWholeFile(const std::string& path, const std::string& role, std::size_t limit);

// The permission bits of the input at `path` (nothing: standard input, as `io` tells what it
// is), which a file made from it takes without the umask, as cp gives its copy: those of a
// regular file, 0666 for anything else (a pipe, a terminal) or what cannot be looked at.
std::uint32_t InputPermissions(const std::optional<std::string>& path, const ToolIo& io);

// Makes `bytes` the whole content of the file at `path` (as the command line gives it; the
// file calls take platform::LibraryPath of it), creating it when missing: written into
// a new file beside it, flushed and put in its place in one step (FileContent), so
// that a failure or an interruption leaves the old content; an existing file keeps its
// permission bits, a new one gets `permissions` (InputPermissions of what `bytes` were made
// from) without the umask. A device or FIFO (/dev/stdout, say) is written as it is. Raises
// ToolFailure, like ReadWholeFile, when the file cannot be written.
void WriteWholeFile(const std::string& path, const std::string& bytes, const std::string& role,
                    std::uint32_t permissions = 0666);

// Takes the next bytes of a file's content.
using ByteSink = std::function<void(const char* bytes, std::size_t size)>;

// WriteWholeFile for a content made piece by piece: `produce` hands each piece in turn to the
// sink it is given. What `produce` raises passes out, and the file at `path` then keeps its old
// content, with nothing of the new one left anywhere (a device or FIFO has had what was
// written to it). With `keepExisting` whatever stands at `path`, before `produce` runs or when
// the result is to be named, stays as it is: ToolFailure "PATH: exists; kept (--no-clobber)".
// A stop of the tool waits while the result takes its place (platform::CommitGuard).
void WriteFileBy(const std::string& path, const std::string& role, const std::function<void(const ByteSink&)>& produce,
                 bool keepExisting = false, std::uint32_t permissions = 0666);

}  // namespace vexo::cli
