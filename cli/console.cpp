#include "cli/console.h"

#include <cstdlib>
#include <iostream>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace vexo::cli {

namespace {

std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

ToolIo StandardIo() {
    // Unsynchronised with C's stdio, std::cin reads a pipe through a buffer of its own and can
    // tell how much is there (in_avail), so that a stream hands on what has come without waiting
    // for a whole piece (cli/pipes.h). The tool writes through the C++ streams only.
    std::ios_base::sync_with_stdio(false);
    // A stream's reader, writer and progress line are threads of their own, each on one of the
    // three streams; tied, a read of std::cin or a write to std::cerr would flush std::cout from
    // its thread while the writer fills it.
    std::cin.tie(nullptr);
    std::cerr.tie(nullptr);
    return ToolIo{std::cin,
                  std::cout,
                  std::cerr,
                  Environment,
                  platform::ReadWithoutEcho,
                  platform::WriteCp936,
                  platform::StandardErrorIsTerminal,
                  platform::StandardOutputIsTerminal,
                  platform::StandardInputStatus,
                  platform::StandardOutputColumns,
                  platform::StandardErrorColumns,
                  [] { return platform::File::StandardInput(kStandardInput); }};
}

}  // namespace vexo::cli
