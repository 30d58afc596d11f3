// What the tool does when it is told to stop (SIGINT, SIGTERM, SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break and close events) while it works: the named temporary files of the jobs
// under way are removed (platform::RemovePendingFiles; unnamed ones vanish by themselves), the
// progress line is erased, and the process ends as the signal would end it, with exit status
// 128 + the signal's number (130, 143, 129). The source and an existing destination keep their
// old bytes: nothing has replaced them unless a job had finished. A signal that comes while a
// job's result takes its place, or once results are in place with no other job under way,
// waits (platform::CommitGuard): the tool then ends with its true outcome, or stops when the
// next job begins. The handlers are those of platform/console.h.
#pragma once

namespace vexo::cli {

// Installs the handlers for the rest of the process; a signal that the process was started
// ignoring (SIGHUP under nohup, say) stays ignored. Call once, from main().
void InstallStopHandlers();

}  // namespace vexo::cli
