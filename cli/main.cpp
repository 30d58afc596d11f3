// vexocrypt: hands the process's arguments and standard streams to RunTool, which holds the
// tool's one guard and answers the exit code; a signal to stop removes what the jobs under way
// have written (cli/stop.h).
#include <cstddef>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/stop.h"
#include "platform/terminal.h"

int main(int argc, char* argv[]) {
    vexo::platform::PrepareStandardStreams();
    vexo::cli::InstallStopHandlers();
    const vexo::cli::ToolIo io = vexo::cli::StandardIo();
    const char* const* first = argv + 1;
    const auto count = static_cast<std::size_t>(argc > 1 ? argc - 1 : 0);
    return vexo::cli::RunTool({first, count}, io);
}
