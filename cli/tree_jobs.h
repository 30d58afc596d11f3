// --recursive: the files of the folders that the command line names, as jobs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/file_verbs.h"

namespace vexo::cli {

// `operands` without the separators they end in, all but a lone one: "tree/" is the folder
// "tree", whose name the results take under --out-dir.
std::vector<std::string> WithoutTrailingSeparators(const std::vector<std::string>& operands);

// `jobs` (of PlanFileJobs) with every job whose source is a folder TREE replaced by the jobs of
// the files of its tree, in their order; `outDir` is DIR of --out-dir, or none for --in-place:
//
//   | form          | a FILE that is a folder TREE stands for                           |
//   |---------------|-------------------------------------------------------------------|
//   | --in-place    | every file of the tree, each in place                             |
//   | --out-dir DIR | every file TREE/SUB/NAME into DIR/T/SUB/NAME, T the folder's name, |
//   |               | as cp -r places them; the folders made as needed                  |
//
// The tree is walked by platform::TreeWalk: the entries of each folder in name order, symbolic
// links in it not followed, no folder walked twice (across the operands too), DIR itself left
// out; a FILE named on the command line is taken as it is, a link followed. What the walk
// passes by is said on io.err as "PATH: skipped (WHY)", not when `quiet`; a folder that cannot
// be read, or made under DIR, as "vexocrypt: PATH: cannot read the folder: REASON" or "...:
// cannot create the folder: REASON", and the walk goes on. Answers false when it reported any
// such folder.
bool ExpandFolders(std::vector<FileJob>& jobs, const std::optional<std::string>& outDir, bool quiet, const ToolIo& io);

}  // namespace vexo::cli
