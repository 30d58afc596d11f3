// The POSIX backend of stop.h.
#include "cli/stop.h"

#include <signal.h>
#include <unistd.h>

#include "cli/progress.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlink and write, then the signal again with its default action,
// which ends the process once this handler returns (the signal is blocked until then).
void OnStop(int signal) {
    platform::RemovePendingFiles();
    if (ProgressLineShown()) (void)!write(STDERR_FILENO, kProgressErase.data(), kProgressErase.size());
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
    for (const int s : kStopSignals) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

}  // namespace vexo::cli
