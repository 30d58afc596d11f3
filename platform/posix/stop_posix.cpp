// The POSIX backend of the stop handlers of terminal.h (sigaction).
#include "platform/terminal.h"

#include <signal.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vexo::platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set once, before the handlers are installed.
void (*gBeforeEnd)() noexcept = nullptr;

// Only async-signal-safe calls: unlink and write, then the signal again with its default action,
// which ends the process once this handler returns (the signal is blocked until then). A stop
// that is to wait (a job making its last steps, or results in place and nothing under way)
// returns at once; it comes again when it may no longer wait (detail::RaiseStopAgain).
void OnStop(int signal) {
    if (detail::StopWaits(signal)) return;
    RemovePendingFiles();
    if (gBeforeEnd) gBeforeEnd();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

void InstallStopHandlers(void (*beforeEnd)() noexcept) {
    gBeforeEnd = beforeEnd;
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

namespace detail {
void RaiseStopAgain(int signal) noexcept { ::kill(::getpid(), signal); }
}  // namespace detail

void WriteStandardErrorNow(std::string_view text) noexcept { (void)!write(STDERR_FILENO, text.data(), text.size()); }

}  // namespace vexo::platform
