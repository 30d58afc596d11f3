// What the tool takes from its surroundings when it runs as a process: its standard streams,
// environment and terminal (platform/terminal.h), and the system's text for an error code.
#pragma once

#include "cli/cli.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace vexo::cli {

// Puts standard input and output in binary mode (Windows) and takes the user's locale for the
// terminal's encoding (POSIX). Call once, first thing in main().
using platform::PrepareStandardStreams;

// The process's own standard streams, environment and terminal. Call once, before any I/O: it
// takes the C++ streams off C's stdio.
ToolIo StandardIo();

// The system's text for an error code (errno on POSIX, GetLastError on Windows), one line.
using platform::SystemErrorText;

}  // namespace vexo::cli
