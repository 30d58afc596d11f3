// vexocrypt linked with the fault-injection layer, for tests that meet it at a chosen moment:
//
//   VEXO_NAMED_FILES=1           the new files are named from the start, as on a file system
//                                without unnamed files (the case a signal handler must clean)
//   VEXO_SIGNAL_AT_CALL=N:SIG    the signal SIG is raised at the N-th call into the platform
//                                layer, before that call does anything; the line
//                                "tool_driver: signal SIG at call N (FACILITY)" on standard
//                                error says that it was
//   VEXO_SIGNAL_AT_END=SIG       the signal SIG is raised once the tool is done, before main()
//                                returns its exit code
//   VEXO_APPEND_AT=FACILITY#K    at the K-th call of FACILITY ("Status#2"), before it does
//                                anything, "+" is appended to the file it concerns, as another
//                                program writing to it meanwhile would
//   VEXO_PRETEND_DELETIONS=1     deletions answer done and delete nothing, as on a read-only
//                                mount under Wine
//
// Otherwise it is the tool's own main().
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/stop.h"
#include "platform/console.h"
#include "platform/fault_injection.h"

int main(int argc, char* argv[]) {
    namespace faults = vexo::platform::faults;
    if (std::getenv("VEXO_NAMED_FILES")) faults::RefuseUnnamedFiles(true);
    if (std::getenv("VEXO_PRETEND_DELETIONS")) faults::PretendDeletions(true);
    std::uint64_t signalAt = 0;
    int signal = SIGTERM;
    if (const char* at = std::getenv("VEXO_SIGNAL_AT_CALL")) {
        char* end = nullptr;
        signalAt = std::strtoull(at, &end, 10);
        if (*end == ':') signal = std::atoi(end + 1);
    }
    std::string appendAt;
    std::uint64_t appendOccurrence = 0;
    if (const char* at = std::getenv("VEXO_APPEND_AT")) {
        const char* hash = std::strchr(at, '#');
        appendAt.assign(at, hash ? static_cast<std::size_t>(hash - at) : std::strlen(at));
        appendOccurrence = hash ? std::strtoull(hash + 1, nullptr, 10) : 1;
    }
    if (signalAt != 0 || !appendAt.empty()) {
        faults::Arm(0);
        faults::SetObserver([=, seen = std::uint64_t{0}](std::uint64_t number, const faults::Call& call) mutable {
            const char* facility = faults::FacilityName(call.facility);
            if (facility == appendAt && ++seen == appendOccurrence) std::ofstream(call.path, std::ios::app) << "+";
            if (number != signalAt) return;
            const std::string said = "tool_driver: signal " + std::to_string(signal) + " at call " +
                                     std::to_string(number) + " (" + facility + ")\n";
            vexo::platform::WriteStandardErrorNow(said);
            std::raise(signal);
        });
    }
    vexo::cli::PrepareStandardStreams();
    vexo::cli::InstallStopHandlers();
    const vexo::cli::ToolIo io = vexo::cli::StandardIo();
    const int code = vexo::cli::RunTool({argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0)}, io);
    if (const char* end = std::getenv("VEXO_SIGNAL_AT_END")) std::raise(std::atoi(end));
    return code;
}
