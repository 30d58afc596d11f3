/*
 * Erases the progress line when a stop arrives, through a callback handed to the platform's
 * handlers.
 */
#include "cli/stop.h"

#include <string_view>

#include "cli/progress.h"
#include "platform/terminal.h"

namespace vexo::cli {

namespace {

// In the handler: async-signal-safe calls only.
void EraseProgressLine() noexcept {
    if (!ProgressLineShown()) return;
    platform::WriteStandardErrorNow({kProgressErase.data(), ShownProgressWidth() + 1});
    platform::WriteStandardErrorNow("\r");
}

}  // namespace

void InstallStopHandlers() { platform::InstallStopHandlers(EraseProgressLine); }

}  // namespace vexo::cli
