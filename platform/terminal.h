// What a command-line program takes from the operating system beyond files: its standard
// streams, its terminal, and the signals or console events that stop it. The library itself
// uses none of this. One backend per system: posix/terminal_posix.cpp and posix/stop_posix.cpp,
// win32/terminal_win32.cpp and win32/stop_win32.cpp.
//
//   | backend | line read without echo                      | code page 936 text shown as        |
//   |---------|---------------------------------------------|------------------------------------|
//   | POSIX   | termios on /dev/tty; SIGINT, SIGQUIT,       | iconv from CP936 to                |
//   |         | SIGTERM, SIGHUP handled while it waits      | nl_langinfo(CODESET)               |
//   | Win32   | SetConsoleMode on CONIN$, prompts on        | WriteConsoleW; redirected: the     |
//   |         | CONOUT$; a console control handler          | console code page                  |
//
// While ReadWithoutEcho waits, and only then, the backend's handlers put the terminal back when
// a signal or a console event ends the process (the previous handlers are restored after the
// prompt, and a signal that the process ignores stays ignored); POSIX then ends the process by
// the signal itself, with its default action.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vexo::platform {

// Puts standard input and output in binary mode (Windows) and takes the user's locale for the
// terminal's encoding (POSIX). On POSIX SIGPIPE is then ignored, so that writing to a pipe
// whose reader has gone fails with EPIPE, which the tool reports, instead of ending the process
// without a word. Call once, first thing in main().
void PrepareStandardStreams();

// Whether standard error is a terminal (isatty; a console, as opposed to a pipe or a file,
// GetConsoleMode).
bool StandardErrorIsTerminal();

// Whether standard output is a terminal, in the same sense.
bool StandardOutputIsTerminal();

// What standard input is (fstat of descriptor 0): a regular file with its permission bits, or
// Other (a pipe, a terminal, a device); Missing when it cannot be looked at. On Windows a file
// (FILE_TYPE_DISK) shows as Regular, without permission bits.
PathStatus StandardInputStatus();
// The width in columns of the terminal that standard output, or standard error, is (the
// window's size, TIOCGWINSZ; the visible part of the console's screen buffer); 0 when it is no
// terminal or does not say (a pseudo-terminal that was given no size).
unsigned StandardOutputColumns();
unsigned StandardErrorColumns();

// What the terminal answered to prompts read without echo.
struct SecretReply {
    enum class Status {
        Typed,       // a line for each prompt, in `lines`
        NoTerminal,  // there is no terminal to ask on
        EndOfInput,  // the input ended before a line end (Ctrl-D; Ctrl-Z on Windows)
    };
    Status status = Status::NoTerminal;
    std::vector<std::string> lines;  // without their line ends
};

// Shows each of `prompts` (ASCII) in turn on the terminal itself (/dev/tty; CONIN$ and
// CONOUT$), whatever standard input and output are, and reads one line after each with echo
// off. What was typed before the first prompt showed is not taken (POSIX). A line typed on a
// Windows console is handed on in the thread's ANSI code page, as an argument of the command
// line would be. The terminal is left as it was, also when a signal ends the process while it
// waits.
SecretReply ReadWithoutEcho(const std::vector<std::string>& prompts);

// Writes code page 936 text to `err` (standard error's stream) in the terminal's encoding: on a
// Windows console as UTF-16 (WriteConsoleW), redirected in the console's output code page (the
// ANSI code page when there is no console); on POSIX in the locale's codeset. False, and
// nothing written, when the text cannot be shown there.
bool WriteCp936(std::ostream& err, const std::string& cp936);

// --- being told to stop ------------------------------------------------------------------------
//
// SIGINT, SIGTERM and SIGHUP; on Windows the console's Ctrl-C and Ctrl-Break (as SIGINT), close
// (SIGHUP), logoff and shutdown (SIGTERM) events. The handler removes the pending files
// (RemovePendingFiles, platform.h), calls `beforeEnd`, and ends the process as the signal would
// end it: on POSIX by the signal again with its default action, on Windows at once with the
// status a POSIX shell would show, ExitStatusOfSignal (TerminateProcess rather than ExitProcess:
// the main thread may be inside the C run time, whose exit handlers must not run beside it).
// A stop that comes while a job makes its last steps, or while results are in place and no
// output is under way (platform.h, CommitGuard), waits until that is no longer so: it then
// takes effect as above, or the process ends of itself with the outcome it has.

// The exit status that stopping on `signal` gives: 128 + its number (130, 143, 129).
inline constexpr int ExitStatusOfSignal(int signal) { return 128 + signal; }

// Installs the handlers for the rest of the process; a signal that the process was started
// ignoring (SIGHUP under nohup, say) stays ignored. `beforeEnd` runs in the handler: on POSIX
// it may make async-signal-safe calls only (WriteStandardErrorNow is one). Call once.
void InstallStopHandlers(void (*beforeEnd)() noexcept);

// Writes `text` to standard error with one system call (write; WriteFile), past every buffer;
// async-signal-safe.
void WriteStandardErrorNow(std::string_view text) noexcept;

}  // namespace vexo::platform
