// The one scan of a path (paths.h), with both systems' rules checked on either, and the system's
// text of an error code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::platform {
namespace {

bool WinDelimiter(char c) { return c == '\\' || c == ':'; }
bool PosixDelimiter(char c) { return c == '/'; }
bool NoLeadBytes(unsigned char) { return false; }
bool Cp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

const PathRules kWin{&WinDelimiter, &NoLeadBytes};
const PathRules kWin936{&WinDelimiter, &Cp936LeadByte};
const PathRules kPosix{&PosixDelimiter, &NoLeadBytes};

struct NextCase {
    const char* name;
    std::string path;
    std::size_t from;
    PathRules rules;
    std::size_t index;  // the path's size: none
};
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NextCase kNextCases[] = {
    {.name = "First", .path = "a\\b\\c", .from = 0, .rules = kWin, .index = 1},
    {.name = "AtTheStart", .path = "a\\b\\c", .from = 1, .rules = kWin, .index = 1},
    {.name = "AfterOne", .path = "a\\b\\c", .from = 2, .rules = kWin, .index = 3},
    {.name = "NoneLeft", .path = "a\\b\\c", .from = 4, .rules = kWin, .index = 5},
    {.name = "Colon", .path = "C:x", .from = 0, .rules = kWin, .index = 1},
    // 0x95 0x5C is one double-byte character whose second byte is "\".
    {.name = "TrailByteSkipped", .path = "\x95\x5C\\x", .from = 0, .rules = kWin936, .index = 2},
    {.name = "TrailByteSeenWithoutDbcs", .path = "\x95\x5C\\x", .from = 0, .rules = kWin, .index = 1},
    {.name = "LeadByteLast", .path = "a\x95", .from = 0, .rules = kWin936, .index = 2},
    {.name = "PosixBackslashIsCharacter", .path = "dir\\x/y", .from = 0, .rules = kPosix, .index = 5},
    {.name = "Empty", .path = "", .from = 0, .rules = kPosix, .index = 0},
};
// clang-format on

class NextDelimiterTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextDelimiterTest, Rule) {
    const NextCase& c = GetParam();
    EXPECT_EQ(NextDelimiter(c.path, c.from, c.rules), c.index) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Rules, NextDelimiterTest, ::testing::ValuesIn(kNextCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The tool's separators: the system's delimiters and "/".
struct SeparatorCase {
    const char* name;
    std::string path;
    std::size_t last;
};
void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SeparatorCase kSeparatorCases[] = {
#ifdef _WIN32
    {"Slash", "a\\b/c", 3},
    {"Backslash", "a/b\\c", 3},
    {"Colon", "C:c", 1},
#else
    {"Slash", "a/b/c", 3},
    {"BackslashIsCharacter", "a/b\\c", 1},
    {"ColonIsCharacter", "C:c", std::string::npos},
#endif
    {"None", "abc", std::string::npos},
};
// clang-format on

class SeparatorRulesTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorRulesTest, LastSeparator) {
    const SeparatorCase& c = GetParam();
    EXPECT_EQ(LastDelimiter(c.path, SeparatorRules()), c.last) << c.path;
}

INSTANTIATE_TEST_SUITE_P(System, SeparatorRulesTest, ::testing::ValuesIn(kSeparatorCases),
                         [](const auto& p) { return std::string(p.param.name); });

// JoinPath: the system's separator between, unless the folder ends in a separator already.
struct JoinCase {
    const char* name;
    std::string folder, file, joined;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const JoinCase kJoinCases[] = {
#ifdef _WIN32
    {"Plain", "a\\b", "c", "a\\b\\c"},
    {"EndsInBackslash", "a\\", "c", "a\\c"},
    {"EndsInSlash", "a/", "c", "a/c"},
    {"DriveOnly", "C:", "c", "C:c"},
#else
    {"Plain", "a/b", "c", "a/b/c"},
    {"EndsInSlash", "a/", "c", "a/c"},
    {"Root", "/", "c", "/c"},
    {"BackslashIsCharacter", "a\\", "c", "a\\/c"},
#endif
};
// clang-format on

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, OneSeparatorBetween) {
    const JoinCase& c = GetParam();
    EXPECT_EQ(JoinPath(c.folder, c.file), c.joined);
}

INSTANTIATE_TEST_SUITE_P(System, JoinPathTest, ::testing::ValuesIn(kJoinCases),
                         [](const auto& p) { return std::string(p.param.name); });

// One line, without the line end and the full stop that the system's texts may end with.
struct ErrorTextCase {
    const char* name;
    std::uint32_t code;
    const char* text;  // null: the system's own words, of which only the form is checked
};
void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ErrorTextCase kErrorTexts[] = {
#ifdef _WIN32
    {"FileNotFound", 2, nullptr},
    {"AccessDenied", 5, nullptr},
    {"SharingViolation", 32, nullptr},
    {"NoTextForTheCode", 0x20000001u, "error 536870913"},  // an application's code: the system has no text
#else
    {"NoSuchFile", 2, "No such file or directory"},
    {"PermissionDenied", 13, "Permission denied"},
    {"UnknownCode", 123456, "Unknown error 123456"},
#endif
};
// clang-format on

class SystemErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(SystemErrorTextTest, OneLineWithoutFullStop) {
    const ErrorTextCase& c = GetParam();
    const std::string text = SystemErrorText(c.code);
    if (c.text) {
        EXPECT_EQ(text, c.text);
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
}

INSTANTIATE_TEST_SUITE_P(System, SystemErrorTextTest, ::testing::ValuesIn(kErrorTexts),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo::platform
