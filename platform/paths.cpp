#include "platform/paths.h"

#include <cstdio>
#include <filesystem>

namespace vexo::platform {

namespace {

bool IsSeparator(char c) { return c == '/' || IsPathDelimiter(c); }

struct Delimiter {
    std::size_t index = std::string::npos;
    bool afterDelimiter = false;  // the byte before it is a delimiter itself
};

Delimiter FindLastDelimiter(const std::string& path, const PathRules& rules) {
    Delimiter last;
    // In "C:\out.bin" under Windows rules the hits are 1 and 2; as 1 + 1 == 2, afterDelimiter is
    // set and FolderPart keeps the backslash.
    for (std::size_t i = NextDelimiter(path, 0, rules); i < path.size(); i = NextDelimiter(path, i + 1, rules))
        last = {i, last.index != std::string::npos && last.index + 1 == i};
    return last;
}

}  // namespace

const PathRules& SystemPathRules() {
    static const PathRules rules{&IsPathDelimiter, &IsLeadByte};
    return rules;
}

const PathRules& SeparatorRules() {
    static const PathRules rules{&IsSeparator, &IsLeadByte};
    return rules;
}

std::size_t NextDelimiter(const std::string& path, std::size_t from, const PathRules& rules) {
    for (std::size_t i = from; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80) {
            if (rules.IsLeadByte(c) && i + 1 < path.size()) ++i;  // its second byte is never a delimiter
        } else if ((c == '/' || c == '\\' || c == ':') && rules.IsDelimiter(path[i])) {
            return i;
        }
    }
    return path.size();
}

std::size_t LastDelimiter(const std::string& path, const PathRules& rules) {
    return FindLastDelimiter(path, rules).index;
}

PathSplit SplitPath(const std::string& path, const PathRules& rules) {
    const Delimiter last = FindLastDelimiter(path, rules);
    if (last.index == std::string::npos) return {};
    // A colon always stays ("C:"); a separator stays when it stands first or right after
    // another delimiter, as in the roots "C:\" and "/".
    const bool keep = path[last.index] == ':' || last.index == 0 || last.afterDelimiter;
    return {.folderEnd = keep ? last.index + 1 : last.index, .nameAt = last.index + 1};
}

std::string FolderPart(const std::string& path, const PathRules& rules) {
    return path.substr(0, SplitPath(path, rules).folderEnd);
}

std::string LibraryPath(const std::string& path) {
    constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string result = path;
    for (char& c : result)
        if (c == '/') c = kSeparator;  // never the second byte of a double-byte character (those are 40 up)
    // Runs after the replacement, so on Windows "a/b" is already "a\b" and gets no prefix.
    if (!result.empty() && LastDelimiter(result) == std::string::npos) result = std::string(".") + kSeparator + result;
    return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
    // For an empty folder size() - 1 would wrap to npos and equal the "none found" answer, hence
    // the first test.
    const bool ends = !folder.empty() && LastDelimiter(folder, SeparatorRules()) == folder.size() - 1;
    return ends ? folder + name : folder + kSeparator + name;
}

std::string Stamp(const LocalTime& t) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return digits;
}

std::string TemporaryName(const std::string& path, const LocalTime& when) {
    const std::size_t last = LastDelimiter(path);
    // For "/data/out.bin" on POSIX last is 5 and cut 6, so the new name starts after "/data/";
    // without a delimiter cut is 0 and the prefix leads.
    const std::size_t cut = last == std::string::npos ? 0 : last + 1;
    return path.substr(0, cut) + "tmp_" + Stamp(when) + "_" + path.substr(cut);
}

}  // namespace vexo::platform
