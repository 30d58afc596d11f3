// The number that --codepage takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/codepage.h"
#include "cli/errors.h"

namespace vexo::cli {
namespace {

// The value 0 can mark a refusal because 0 is itself refused, as the row "Zero" checks.
struct NumberCase {
    const char* name;
    const char* text;
    std::uint32_t value;  // 0: refused with a UsageError
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NumberCase.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NumberCase kNumberCases[] = {
    {"WesternEuropean", "1252", 1252}, {"SimplifiedChinese", "936", 936}, {"Japanese", "932", 932},
    {"LeadingZero", "0936", 936},      {"Largest", "65535", 65535},       {"Empty", "", 0},
    {"Zero", "0", 0},                  {"TooLarge", "65536", 0},          {"Name", "cp1252", 0},
    {"TrailingLetter", "936a", 0},     {"Negative", "-936", 0},           {"Plus", "+936", 0},
    {"LeadingSpace", " 936", 0},
};
// clang-format on

class CodePageNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CodePageNumber, IsDecimalFrom1To65535) {
    const NumberCase& c = GetParam();
    // Accepted rows compare the number itself: "0936" must give 936, so a leading zero does not
    // switch to octal.
    if (c.value != 0) {
        EXPECT_EQ(ParseCodePage(c.text), c.value);
        return;
    }
    try {
        ParseCodePage(c.text);
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // below, and GoogleTest then fails the test.
        ADD_FAILURE() << "no UsageError";
    } catch (const UsageError& e) {
        // Only this part of the text is compared, so the rest of the message may change freely.
        EXPECT_NE(std::string(e.what()).find("is no code page number"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(cli, CodePageNumber, ::testing::ValuesIn(kNumberCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::cli
