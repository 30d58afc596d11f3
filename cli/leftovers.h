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
// nothing when `name` is not of the form tmp_<17 digits>_<name>, <name> not empty.
std::optional<std::string> LeftoverOf(std::string_view name);

// Lists on io.out, for each folder of `dirs` in turn ("." when there is none), the regular files
// of that form in it, sorted by name, one a line: "PATH: left over; NAME is there" or
// "PATH: left over; no NAME", PATH the folder, the system's separator and the name. With `remove` each is
// deleted too, and the line ends in "; deleted". A folder that cannot be read, or a file that
// cannot be deleted, is reported on io.err, "vexocrypt: PATH: REASON", and the others are still
// done. Answers kExitSuccess, or kExitFailure when anything was reported on io.err.
int RunLeftovers(const std::vector<std::string>& dirs, bool remove, const ToolIo& io);

}  // namespace vexo::cli
