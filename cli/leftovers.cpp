#include "cli/leftovers.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/console.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr std::string_view kPrefix = "tmp_";
constexpr std::size_t kStampDigits = 17;

// `dir` and `name` joined by the system's separator, unless `dir` ends in a separator.
std::string Join(const std::string& dir, const std::string& name) {
    constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
    return dir.ends_with('/') || dir.ends_with(kSeparator) ? dir + name : dir + kSeparator + name;
}

// The left-over files of `dir`, sorted by name; false after reporting why it cannot be read.
bool ListFolder(const std::string& dir, std::vector<std::string>& names, const ToolIo& io) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A link or a folder of that form was not made by a job: it is someone else's.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string name = it->path().filename().string();
        if (LeftoverOf(name)) names.push_back(std::move(name));
    }
    if (ec) {
        io.err << kProgram << ": " << dir << ": " << ec.message() << "\n";
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

std::optional<std::string> LeftoverOf(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    if (name.size() < kStampDigits + 2 || name[kStampDigits] != '_') return std::nullopt;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::all_of(name.begin(), name.begin() + kStampDigits, digit)) return std::nullopt;
    return std::string(name.substr(kStampDigits + 1));
}

int RunLeftovers(const std::vector<std::string>& dirs, bool remove, const ToolIo& io) {
    bool failed = false;
    for (const std::string& dir : dirs.empty() ? std::vector<std::string>{"."} : dirs) {
        std::vector<std::string> names;
        if (!ListFolder(dir, names, io)) {
            failed = true;
            continue;
        }
        for (const std::string& name : names) {
            const std::string path = Join(dir, name);
            const std::string beside = *LeftoverOf(name);
            const bool there = platform::FileExists(Join(dir, beside));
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
