// What the tool takes from the operating system: its standard streams, environment and
// terminal (whether stderr is one, for the progress line: isatty, GetConsoleMode), the
// conversion of the library's code page 936 messages for the terminal, read-only files, and
// the text of system error codes. One backend per system: console_posix.cpp,
// console_win32.cpp.
//
//   | backend | key prompt without echo                     | messages shown as                  |
//   |---------|---------------------------------------------|------------------------------------|
//   | POSIX   | termios on /dev/tty; SIGINT, SIGQUIT,       | iconv from CP936 to                |
//   |         | SIGTERM, SIGHUP handled while it waits      | nl_langinfo(CODESET)               |
//   | Win32   | SetConsoleMode on CONIN$, prompts on        | WriteConsoleW; redirected: the     |
//   |         | CONOUT$; a console control handler          | console code page                  |
//
// While the prompt waits, and only then, the backend's handlers put the terminal back when a
// signal or a console event ends the process (the previous handlers are restored after the
// prompt, and a signal that the process ignores stays ignored); POSIX then ends the process by
// the signal itself, with its default action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace vexo::cli {

// Puts standard input and output in binary mode (Windows) and takes the user's locale for the
// terminal's encoding (POSIX). Call once, first thing in main().
void PrepareStandardStreams();

// The process's own standard streams, environment and terminal.
ToolIo StandardIo();

// Converts code page 936 bytes to the encoding `target`: an iconv codeset name on POSIX
// ("UTF-8", "ANSI_X3.4-1968"), a code page number in decimal on Windows ("65001", "20127").
// Nothing when the bytes are no valid code page 936 text, when `target` is unknown, or when the
// text has characters that `target` cannot represent.
std::optional<std::string> FromCp936(const std::string& bytes, const std::string& target);

// Whether the file at `path` is read-only in the sense in which the library refuses to replace
// it in place: no write permission for its owner (POSIX), the read-only attribute (Windows).
bool IsReadOnlyFile(const std::string& path);

// The system's text for an error code (errno on POSIX, GetLastError on Windows), one line.
std::string SystemErrorText(std::uint32_t code);

}  // namespace vexo::cli
