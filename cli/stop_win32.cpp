// The Win32 backend of stop.h. The console runs a control handler on a thread of its own; it
// removes the pending files and ends the process at once, with the status a POSIX shell would
// show for the matching signal: Ctrl-C and Ctrl-Break 130 (SIGINT), closing the console 129
// (SIGHUP), logoff and shutdown 143 (SIGTERM). TerminateProcess rather than ExitProcess: the
// main thread may be inside the C run time, whose exit handlers must not run beside it.
#include "cli/stop.h"

#include <windows.h>

#include "cli/progress.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr int kSigInt = 2, kSigHup = 1, kSigTerm = 15;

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
    platform::RemovePendingFiles();
    if (ProgressLineShown()) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kProgressErase.data(), static_cast<DWORD>(kProgressErase.size()),
                    &written, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(ExitStatusOfSignal(signal)));
    return TRUE;
}

}  // namespace

void InstallStopHandlers() { ::SetConsoleCtrlHandler(OnStop, TRUE); }

}  // namespace vexo::cli
