// A child process for the crash tests: runs one file operation of the library and exits with
// its answer, unless the test kills it first.
//
//   crash_driver encrypt|decrypt SOURCE DESTINATION KEY [delete]
//
// Exit status: 0 the operation answered true, 1 false, 2 it raised PlatformError, 3 it raised
// std::bad_alloc, 4 a usage error. The variant linked with the fault-injection layer
// (crash_driver_faulty) also reads VEXO_KILL_AT_CALL=N and kills itself with SIGKILL at its
// N-th call into the platform layer, before that call does anything.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "library/crypt_unit.h"
#include "platform/platform.h"

#ifdef VEXO_CRASH_DRIVER_FAULTY
#include "platform/fault_injection.h"
#endif

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) return 4;
    const std::string op = argv[1];
    if (op != "encrypt" && op != "decrypt") return 4;
    const bool del = argc == 6 && std::strcmp(argv[5], "delete") == 0;
#ifdef VEXO_CRASH_DRIVER_FAULTY
    if (const char* at = std::getenv("VEXO_KILL_AT_CALL")) {
        const std::uint64_t n = std::strtoull(at, nullptr, 10);
        vexo::platform::faults::Arm(0);
        vexo::platform::faults::SetObserver([n](std::uint64_t number, const vexo::platform::faults::Call&) {
            if (number == n) std::raise(SIGKILL);
        });
    }
#endif
    try {
        const bool ok = op == "encrypt" ? vexo::CommonEncryptFile(argv[2], argv[3], argv[4], del)
                                        : vexo::CommonDecryptFile(argv[2], argv[3], argv[4], del);
        return ok ? 0 : 1;
    } catch (const vexo::platform::PlatformError&) {
        return 2;
    } catch (const std::bad_alloc&) {
        return 3;
    }
}
