// The tool's surroundings when it runs as a process: its standard streams, environment and
// terminal.
#pragma once

#include "cli/cli.h"

namespace vexo::cli {

// The process's own standard streams, environment and terminal. Call once, before any I/O: it
// takes the C++ streams off C's stdio.
ToolIo StandardIo();

}  // namespace vexo::cli
