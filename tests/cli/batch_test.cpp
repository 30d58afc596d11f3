// How the jobs of a run tell that they may touch the same file: the keys of their names.
#include <gtest/gtest.h>

#include <string>

#include "cli/batch.h"

namespace vexo::cli {
namespace {

// Spellings that a file system may take for one name share a key: whether it does is not
// asked, and different names that get one key only make their jobs wait for each other.
struct NameKeyCase {
    const char* name;
    const char* path;
    const char* key;
};
void PrintTo(const NameKeyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NameKeyCase kNameKeyCases[] = {
    {.name = "AsciiInLowerCase", .path = "Dir/Report.PDF", .key = "report.pdf"},
    {.name = "FolderPartLeftOut", .path = "one/two/a.bin", .key = "a.bin"},
    {.name = "TrailingDotsAndSpacesDropped", .path = "a.bin. .", .key = "a.bin"},
    {.name = "OnlyTheEndsDotsAndSpaces", .path = "a .b", .key = "a .b"},
    // U+00C4 and U+00E4 in UTF-8: either case of one letter.
    {.name = "CapitalOutsideAscii", .path = "\xC3\x84rger.txt", .key = "?rger.txt"},
    {.name = "SmallOutsideAscii", .path = "\xC3\xA4rger.txt", .key = "?rger.txt"},
    // U+4E2D U+6587 in UTF-8: one run, one "?".
    {.name = "RunOfCharactersOutsideAscii", .path = "\xE4\xB8\xAD\xE6\x96\x87.txt", .key = "?.txt"},
    {.name = "RunsApart", .path = "A\xC3\xA9" "b\xC3\xA9" "C", .key = "a?b?c"},
    {.name = "NoName", .path = "dir/", .key = ""},
};
// clang-format on

class Key : public ::testing::TestWithParam<NameKeyCase> {};

TEST_P(Key, IsSharedByTheSpellingsOfAName) { EXPECT_EQ(NameKey(GetParam().path), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(cli, Key, ::testing::ValuesIn(kNameKeyCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::cli
