// For cli/files.cpp and cli/pipes.cpp alone, until they include cli/shown_name.h and spell
// platform::SystemErrorText themselves; then this header goes. The tool's texts are in the
// product's one table (library/messages.h).
#pragma once

#include "cli/shown_name.h"
#include "platform/platform.h"

namespace vexo::cli {

using platform::SystemErrorText;

}  // namespace vexo::cli
