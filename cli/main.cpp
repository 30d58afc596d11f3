// vexocrypt: hands the process's arguments and standard streams to RunTool, which holds the
// tool's one guard and answers the exit code.
#include <cstddef>

#include "cli/cli.h"
#include "cli/console.h"

int main(int argc, char* argv[]) {
    vexo::cli::PrepareStandardStreams();
    const vexo::cli::ToolIo io = vexo::cli::StandardIo();
    const char* const* first = argv + 1;
    const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
    return vexo::cli::RunTool({first, count}, io);
}
