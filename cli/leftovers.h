// leftovers: the temporary files that interrupted jobs left beside their destinations.
//
// A job writes its result under TemporaryName (platform/paths.h) of the destination,
// "tmp_" + 17 digits (Stamp: yyyyMMddhhmmsszzz) + "_" + the destination's name, and that file
// stays when the process is killed, or the power fails, before the result took its place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace vexo::cli {

// The name of the destination that `name` (a file name, no folder) is the temporary file of;
// nothing when `name` is not of the form tmp_<stamp>_<name>, <name> not empty and <stamp> 17
// digits that Stamp could have written: a date and time of the calendar (the month 01 to 12,
// the day within its month, leap years counted; the hour 00 to 23, the minute and the second
// 00 to 59, the millisecond 000 to 999; the year 0001 to 9999).
std::optional<std::string> LeftoverOf(std::string_view name);

// Lists on io.out, for each folder of `dirs` in turn ("." when there is none), its left-over
// files, sorted by name, one a line: "PATH: left over; NAME is there" or "PATH: left over; no
// NAME", PATH the folder, the system's separator and the name. A left-over file has a name of
// LeftoverOf's form and is a regular file (no link, no folder) with no other hard link, which no
// job holds: it is opened with the hold the jobs take (no sharing) to see that. With `remove`
// each is deleted too, under that hold, and the line ends in "; deleted".
//
// A file of that form that a running job holds is listed as "PATH: in use by a running job",
// and with `remove` reported on io.err instead, "vexocrypt: PATH: in use by a running job; not
// deleted". A folder that cannot be read, a file that cannot be opened to be checked ("PATH:
// cannot be checked: REASON") or cannot be deleted, is reported on io.err, "vexocrypt: PATH:
// REASON", and the others are still done. Every path and name is shown as ShownName shows it.
// Answers kExitSuccess, or kExitFailure when anything was reported on io.err.
int RunLeftovers(const std::vector<std::string>& dirs, bool remove, const ToolIo& io);

}  // namespace vexo::cli
