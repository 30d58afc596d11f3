// What the tool does when it is told to stop (SIGINT, SIGTERM, SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break and close events) while it works: the named temporary files of the jobs
// under way are removed (platform::RemovePendingFiles; unnamed ones vanish by themselves), the
// progress line is erased, and the process ends as the signal would end it, with exit status
// 128 + the signal's number (130, 143, 129). The source and an existing destination keep their
// old bytes: nothing has replaced them unless a job had finished. The handlers are those of
// platform/console.h.
#pragma once

namespace vexo::cli {

// Installs the handlers for the rest of the process; a signal that the process was started
// ignoring (SIGHUP under nohup, say) stays ignored. Call once, from main().
void InstallStopHandlers();

}  // namespace vexo::cli
