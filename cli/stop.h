// What the tool does when it is told to stop (SIGINT, SIGTERM, SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break and close events) while it works.
#pragma once

namespace vexo::cli {

// Installs the handlers of platform/terminal.h for the rest of the process: a stop removes the
// named temporary files of the jobs under way (platform::RemovePendingFiles), erases the
// progress line and ends the process as the signal would, with exit status 128 + its number
// (130, 143, 129), every source and existing destination as it was. A signal that comes while a
// result takes its place, or once results are in place with no other job under way, waits
// (platform::CommitGuard): the tool then ends with its true outcome, or stops as the next job
// begins. A signal that the process was started ignoring (SIGHUP under nohup) stays ignored.
// Call once, from main().
void InstallStopHandlers();

}  // namespace vexo::cli
