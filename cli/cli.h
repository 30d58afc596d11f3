// The command-line tool `vexocrypt`, callable in-process: RunTool takes the arguments and a
// ToolIo, through which comes everything the tool takes from its surroundings, so that tests give
// it their own streams, environment and terminal. The verbs and options are those of --help. The
// files and the cipher it reaches through the library's door (library/), the system through
// platform/.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace vexo::cli {

inline constexpr char kProgram[] = "vexocrypt";

// Exit codes, documented in --help.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;   // the operation failed, or one file of several; a line on stderr
inline constexpr int kExitUsage = 2;     // a malformed command line, or no key to be had
inline constexpr int kExitChecksum = 3;  // decrypt-cfg, verify-cfg: the checksum does not match

// The most the configuration-string verbs read of their input (--in FILE or standard input):
// configuration strings are short, and an endless source (/dev/zero) must not fill memory. More
// is refused, with exit code 1.
inline constexpr std::size_t kCfgInputLimit = std::size_t{64} << 20;
// What the tool's lines call standard input and output.
inline constexpr char kStandardInput[] = "standard input";
inline constexpr char kStandardOutput[] = "standard output";

// The environment variable that holds the key.
inline constexpr char kKeyVariable[] = "VEXOCRYPT_KEY";

struct ToolIo {
    std::istream& in;   // standard input, binary
    std::ostream& out;  // standard output, binary
    std::ostream& err;  // diagnostics
    // The value of an environment variable, or nothing when it is not set.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    // Shows each of `prompts` in turn on the terminal itself (not on standard input or output,
    // which may be redirected) and reads one line after each, without echo. The terminal is
    // left as it was, also when a signal ends the process while it waits.
    std::function<platform::SecretReply(const std::vector<std::string>& prompts)> readSecret;
    // Writes a code page 936 message to `err` in the terminal's encoding; false (and nothing
    // written) when it cannot be shown there.
    std::function<bool(std::ostream& err, const std::string& cp936)> writeCp936;
    // Whether `err` is a terminal (and so may show a progress line).
    std::function<bool()> errIsTerminal;
    // Whether `out` is a terminal (where encrypted bytes are not written).
    std::function<bool()> outIsTerminal;
    // What `in` is: a regular file, with its permission bits, or another kind (a pipe, a
    // terminal); a file made from it takes its bits (cli/files.h).
    std::function<platform::PathStatus()> inStatus;
    // The width in columns of the terminal that `out` (the help) and `err` (the progress line)
    // are; 0, or no function, when it is not known.
    std::function<unsigned()> outColumns = {};
    std::function<unsigned()> errColumns = {};
    // Standard input when it is a regular file: a File of its own that shares its position
    // (platform::File::StandardInput), which the stream forms read instead of `in`. Nothing, or
    // no function, when it is anything else.
    std::function<std::optional<platform::File>()> inFile = {};
};

// Runs the tool on `args` (the arguments after the program name, zero-terminated 8-bit strings)
// and answers its exit code. This is the body of main() and holds the tool's one guard: every
// failure, a raised error included, becomes an exit code and a line on io.err; nothing escapes.
int RunTool(std::span<const char* const> args, const ToolIo& io) noexcept;

}  // namespace vexo::cli
