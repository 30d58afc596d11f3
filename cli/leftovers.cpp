/*
 * Recognises temporary files by the shape of their names, then lists them and, when asked, deletes
 * them. RunLeftovers has ListLeftovers gather the matching names of a folder before it deletes
 * anything there; LeftoverOf serves both as the filter and to recover the destination's name for
 * the report. A failure is noted and the run goes on, so that it still shows in the exit code.
 */
#include "cli/leftovers.h"

#include <algorithm>
#include <ostream>

#include "cli/console.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr std::string_view kPrefix = "tmp_";
constexpr std::size_t kStampDigits = 17;

// The left-over files of `dir`, sorted by name; false after reporting why it cannot be read.
bool ListLeftovers(const std::string& dir, std::vector<std::string>& names, const ToolIo& io) {
    const auto entries = platform::ListFolder(dir);
    if (!entries) {
        io.err << kProgram << ": " << dir << ": " << SystemErrorText(platform::LastErrorCode()) << "\n";
        return false;
    }
    // A link or a folder of that form was not made by a job: it is someone else's.
    for (const platform::FolderEntry& e : *entries)
        if (e.kind == platform::FileKind::Regular && !e.link && LeftoverOf(e.name)) names.push_back(e.name);
    return true;
}

}  // namespace

std::optional<std::string> LeftoverOf(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    // The 2 stands for the underscore and at least one character of the name; the length test also
    // keeps the index in range. For "tmp_12345678901234567_a.txt" 23 characters remain here, the
    // underscore is at index 17 and the answer is "a.txt".
    if (name.size() < kStampDigits + 2 || name[kStampDigits] != '_') return std::nullopt;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::all_of(name.begin(), name.begin() + kStampDigits, digit)) return std::nullopt;
    return std::string(name.substr(kStampDigits + 1));
}

int RunLeftovers(const std::vector<std::string>& dirs, bool remove, const ToolIo& io) {
    bool failed = false;
    for (const std::string& dir : dirs.empty() ? std::vector<std::string>{"."} : dirs) {
        std::vector<std::string> names;
        if (!ListLeftovers(dir, names, io)) {
            failed = true;
            continue;
        }
        for (const std::string& name : names) {
            const std::string path = platform::JoinPath(dir, name);
            // Holds a value, since ListLeftovers took only names that LeftoverOf accepts.
            const std::string beside = *LeftoverOf(name);
            // Serves the report only: with `remove` the file goes whether or not its destination
            // is there.
            const bool there = platform::FileExists(platform::JoinPath(dir, beside));
            if (remove && !platform::DeleteFile(path)) {
                io.err << kProgram << ": " << path << ": " << SystemErrorText(platform::LastErrorCode()) << "\n";
                failed = true;
                continue;
            }
            io.out << path << ": left over; " << (there ? beside + " is there" : "no " + beside)
                   << (remove ? "; deleted" : "") << "\n";
        }
    }
    return failed ? kExitFailure : kExitSuccess;
}

}  // namespace vexo::cli
