#include "cli/stop.h"

#include <string_view>

#include "cli/progress.h"
#include "platform/terminal.h"

namespace vexo::cli {

namespace {

// In the handler: async-signal-safe calls only.
void EraseProgressLine() noexcept {
    if (ProgressLineShown()) platform::WriteStandardErrorNow({kProgressErase.data(), kProgressErase.size()});
}

}  // namespace

void InstallStopHandlers() { platform::InstallStopHandlers(EraseProgressLine); }

}  // namespace vexo::cli
