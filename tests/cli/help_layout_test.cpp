// The help's layout: lines broken at the width, further lines under the text of their entry.
#include <gtest/gtest.h>

#include <string>

#include "cli/help_layout.h"

namespace vexo::cli {
namespace {

struct LayoutCase {
    const char* name;
    std::string text;
    std::size_t width;
    std::string laid_out;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const LayoutCase kLayoutCases[] = {
    {"FitsAsItIs", "  -q, --quiet   errors only\nExit codes:\n", 30, "  -q, --quiet   errors only\nExit codes:\n"},
    {"ExactlyTheWidth", "0123456789 0123456789\n", 21, "0123456789 0123456789\n"},
    {"ParagraphUnderItsIndentation", "  one two three four five six\n", 14, "  one two\n  three four\n  five six\n"},
    {"EntryUnderItsText", "  -n, --no  keep a DEST that exists\n", 24,
     "  -n, --no  keep a DEST\n            that exists\n"},
    {"ExitCodeEntry", "  2  usage error: no verb, an unknown option\n", 24,
     "  2  usage error: no\n     verb, an unknown\n     option\n"},
    // A gap further than half the width is no entry's: the text goes on under the indentation.
    {"GapTooFarForTheWidth", "  --format FORMAT:{raw,hex}  the form of it\n", 30,
     "  --format FORMAT:{raw,hex}\n  the form of it\n"},
    // Only the head keeps its gaps; in the text one space joins the words of a broken line.
    {"SpacesInTheTextJoined", "  a  one  two   three\n", 10, "  a  one\n     two\n     three\n"},
    {"WordWiderThanTheWidthIsCut", "  abcdefghijklmnop qr\n", 8, "  abcdef\n  ghijkl\n  mnop\n  qr\n"},
    {"ContinuedEntryKeepsItsIndentation", "                  each FILE into DIR under its name\n", 40,
     "                  each FILE into DIR\n                  under its name\n"},
    // A narrow terminal: the further lines start at half the width at most.
    {"IndentationAtMostHalfTheWidth", "                  each FILE into DIR\n", 30,
     "                  each FILE\n               into DIR\n"},
    {"LastLineWithoutLineEnd", "one two three", 8, "one two\nthree"},
    {"EmptyLinesKept", "a\n\nb c d e\n", 4, "a\n\nb c\nd e\n"},
};
// clang-format on

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, BreaksLinesAtTheWidth) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(LayOut(c.text, c.width), c.laid_out);
}

INSTANTIATE_TEST_SUITE_P(cli, Layout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The width of help: 80 in a pipe or a file, one less than a terminal's columns, at least 20.
TEST(HelpWidth, IsThatOfTheTerminalLessOne) {
    EXPECT_EQ(HelpWidth(false, 0), 80u);
    EXPECT_EQ(HelpWidth(false, 200), 80u);
    EXPECT_EQ(HelpWidth(true, 0), 80u);
    EXPECT_EQ(HelpWidth(true, 132), 131u);
    EXPECT_EQ(HelpWidth(true, 50), 49u);
    EXPECT_EQ(HelpWidth(true, 8), 20u);
}

}  // namespace
}  // namespace vexo::cli
