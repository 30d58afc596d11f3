// vexocrypt linked with the fault-injection layer, for tests that meet it at a chosen moment:
//
//   VEXO_NAMED_FILES=1           the new files are named from the start, as on a file system
//                                without unnamed files (the case a signal handler must clean)
//   VEXO_SIGNAL_AT_CALL=N:SIG    the signal SIG is raised at the N-th call into the platform
//                                layer, before that call does anything; the line
//                                "tool_driver: signal SIG at call N (FACILITY)" on standard
//                                error says that it was. FACILITY#K:SIG for N: the K-th call
//                                of FACILITY ("ReplaceFile#1:15")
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
#include "platform/fault_injection.h"
#include "platform/terminal.h"

namespace {

// A moment of VEXO_SIGNAL_AT_CALL and VEXO_APPEND_AT: the N-th call, or the K-th of a facility.
struct Moment {
    std::uint64_t number = 0;
    std::string facility;  // empty: `number` counts every call
    std::uint64_t seen = 0;
    // Reads "N" or "FACILITY#K" from `text`; answers where it ends.
    const char* Read(const char* text) {
        char* end = nullptr;
        if (*text >= '0' && *text <= '9') {
            number = std::strtoull(text, &end, 10);
            return end;
        }
        const char* hash = std::strchr(text, '#');
        facility.assign(text, hash ? static_cast<std::size_t>(hash - text) : std::strlen(text));
        number = hash ? std::strtoull(hash + 1, &end, 10) : 1;
        return hash ? end : text + std::strlen(text);
    }
    bool Is(std::uint64_t call, const char* name) {
        if (number == 0) return false;
        return facility.empty() ? call == number : facility == name && ++seen == number;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    namespace faults = vexo::platform::faults;
    if (std::getenv("VEXO_NAMED_FILES")) faults::RefuseUnnamedFiles(true);
    if (std::getenv("VEXO_PRETEND_DELETIONS")) faults::PretendDeletions(true);
    Moment signalAt, appendAt;
    int signal = SIGTERM;
    if (const char* at = std::getenv("VEXO_SIGNAL_AT_CALL")) {
        const char* end = signalAt.Read(at);
        if (*end == ':') signal = std::atoi(end + 1);
    }
    if (const char* at = std::getenv("VEXO_APPEND_AT")) appendAt.Read(at);
    if (signalAt.number != 0 || appendAt.number != 0) {
        faults::Arm(0);
        faults::SetObserver([=](std::uint64_t number, const faults::Call& call) mutable {
            const char* facility = faults::FacilityName(call.facility);
            if (appendAt.Is(number, facility)) std::ofstream(call.path, std::ios::app) << "+";
            if (!signalAt.Is(number, facility)) return;
            const std::string said = "tool_driver: signal " + std::to_string(signal) + " at call " +
                                     std::to_string(number) + " (" + facility + ")\n";
            vexo::platform::WriteStandardErrorNow(said);
            std::raise(signal);
        });
    }
    vexo::platform::PrepareStandardStreams();
    vexo::cli::InstallStopHandlers();
    const vexo::cli::ToolIo io = vexo::cli::StandardIo();
    const int code = vexo::cli::RunTool({argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0)}, io);
    if (const char* end = std::getenv("VEXO_SIGNAL_AT_END")) std::raise(std::atoi(end));
    return code;
}
