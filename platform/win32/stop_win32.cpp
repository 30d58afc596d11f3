// The Win32 backend of the stop handlers of terminal.h: a console control handler, which the
// console runs on a thread of its own.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/terminal.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace {

constexpr int kSigInt = 2, kSigHup = 1, kSigTerm = 15;

// Set once, before the handler is installed.
void (*gBeforeEnd)() noexcept = nullptr;

BOOL WINAPI OnStop(DWORD event) {
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: signal = kSigInt; break;
    case CTRL_CLOSE_EVENT: signal = kSigHup; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kSigTerm; break;
    default: return FALSE;
    }
    // A job making its last steps, or results in place and nothing under way: the stop waits
    // here, on the console's thread, until a new output begins or the process ends of itself
    // with its true outcome.
    while (detail::StopMayWait()) detail::PauseBriefly();
    RemovePendingFiles();
    if (gBeforeEnd) gBeforeEnd();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(ExitStatusOfSignal(signal)));
    return TRUE;
}

}  // namespace

void InstallStopHandlers(void (*beforeEnd)() noexcept) {
    gBeforeEnd = beforeEnd;
    ::SetConsoleCtrlHandler(OnStop, TRUE);
}

namespace detail {
void RaiseStopAgain(int) noexcept {}  // the handler waits itself (OnStop)
}  // namespace detail

void WriteStandardErrorNow(std::string_view text) noexcept {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace vexo::platform
