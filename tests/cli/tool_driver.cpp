// vexocrypt linked with the fault-injection layer, for tests that stop it at a chosen moment:
//
//   VEXO_NAMED_FILES=1           the new files are named from the start, as on a file system
//                                without unnamed files (the case a signal handler must clean)
//   VEXO_SIGNAL_AT_CALL=N:SIG    the signal SIG is raised at the N-th call into the platform
//                                layer, before that call does anything
//
// Otherwise it is the tool's own main().
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/stop.h"
#include "platform/fault_injection.h"

int main(int argc, char* argv[]) {
    namespace faults = vexo::platform::faults;
    if (std::getenv("VEXO_NAMED_FILES")) faults::RefuseUnnamedFiles(true);
    if (const char* at = std::getenv("VEXO_SIGNAL_AT_CALL")) {
        char* end = nullptr;
        const std::uint64_t n = std::strtoull(at, &end, 10);
        const int signal = *end == ':' ? std::atoi(end + 1) : SIGTERM;
        faults::Arm(0);
        faults::SetObserver([n, signal](std::uint64_t number, const faults::Call&) {
            if (number == n) std::raise(signal);
        });
    }
    vexo::cli::PrepareStandardStreams();
    vexo::cli::InstallStopHandlers();
    const vexo::cli::ToolIo io = vexo::cli::StandardIo();
    return vexo::cli::RunTool({argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0)}, io);
}
