#include "cli/leftovers.h"

#include <algorithm>
#include <ostream>

#include "cli/shown_name.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr std::string_view kPrefix = "tmp_";
constexpr std::size_t kStampDigits = 17;

// The number of the `count` digits at `at`.
int Number(std::string_view digits, std::size_t at, std::size_t count) {
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) n = n * 10 + (digits[i] - '0');
    return n;
}

// Whether the 17 digits are a stamp that platform::Stamp could have written.
bool IsStamp(std::string_view digits) {
    const int year = Number(digits, 0, 4), month = Number(digits, 4, 2), day = Number(digits, 6, 2);
    const int hour = Number(digits, 8, 2), minute = Number(digits, 10, 2), second = Number(digits, 12, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The candidates of `dir`: names of LeftoverOf's form that the folder holds as regular files
// (a link or a folder of that form was not made by a job), sorted by name; false after
// reporting why the folder cannot be read.
bool ListCandidates(const std::string& dir, std::vector<std::string>& names, const ToolIo& io) {
    const auto entries = platform::ListFolder(dir);
    if (!entries) {
        io.err << kProgram << ": " << ShownName(dir) << ": " << platform::SystemErrorText(platform::LastErrorCode())
               << "\n";
        return false;
    }
    for (const platform::FolderEntry& e : *entries)
        if (e.kind == platform::FileKind::Regular && !e.link && LeftoverOf(e.name)) names.push_back(e.name);
    return true;
}

// The candidate at `path` held as the jobs hold their files, when it is a left-over file;
// nothing for a file of someone else's (another hard link, or something else there by now).
// Raises PlatformError when it cannot be opened so (in use: a running job has it).
std::optional<platform::File> HoldLeftover(const std::string& path) {
    platform::File held = platform::File::Open(path, platform::OpenMode::ReadOnly);
    const platform::PathStatus opened = held.Status();
    const platform::PathStatus named = platform::StatPath(path);
    if (opened.kind != platform::FileKind::Regular || opened.links != 1 || named.link || !(named.id == opened.id))
        return std::nullopt;
    return held;
}

}  // namespace

std::optional<std::string> LeftoverOf(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    if (name.size() < kStampDigits + 2 || name[kStampDigits] != '_') return std::nullopt;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::all_of(name.begin(), name.begin() + kStampDigits, digit)) return std::nullopt;
    if (!IsStamp(name.substr(0, kStampDigits))) return std::nullopt;
    return std::string(name.substr(kStampDigits + 1));
}

int RunLeftovers(const std::vector<std::string>& dirs, bool remove, const ToolIo& io) {
    bool failed = false;
    const auto fail = [&](const std::string& path, const std::string& reason) {
        io.err << kProgram << ": " << ShownName(path) << ": " << reason << "\n";
        failed = true;
    };
    for (const std::string& dir : dirs.empty() ? std::vector<std::string>{"."} : dirs) {
        std::vector<std::string> names;
        if (!ListCandidates(dir, names, io)) {
            failed = true;
            continue;
        }
        for (const std::string& name : names) {
            const std::string path = platform::JoinPath(dir, name);
            std::optional<platform::File> held;
            try {
                held = HoldLeftover(path);
            } catch (const platform::PlatformError& e) {
                if (e.code() != platform::ErrorCodeOf(platform::Condition::InUse)) {
                    fail(path,
                         "cannot be checked: " + platform::SystemErrorText(e.code()) + (remove ? "; not deleted" : ""));
                } else if (remove) {
                    fail(path, "in use by a running job; not deleted");
                } else {
                    io.out << ShownName(path) << ": in use by a running job\n";
                }
                continue;
            }
            if (!held) continue;
            const std::string beside = *LeftoverOf(name);
            const bool there = platform::FileExists(platform::JoinPath(dir, beside));
            if (remove && !platform::DeleteHeldFile(path, *held)) {
                fail(path, platform::SystemErrorText(platform::LastErrorCode()));
                continue;
            }
            io.out << ShownName(path) << ": left over; "
                   << (there ? ShownName(beside) + " is there" : "no " + ShownName(beside))
                   << (remove ? "; deleted" : "") << "\n";
        }
    }
    return failed ? kExitFailure : kExitSuccess;
}

}  // namespace vexo::cli
