// How every line of the tool shows a file name.
#include <gtest/gtest.h>

#include <string>

#include "cli/shown_name.h"
#include "platform/platform.h"

namespace vexo::cli {
namespace {

// A name as the tool's lines show it: as it is when every character prints, else quoted as a
// shell reads it back. The escapes are C's (\n, \t, ...) and octal, as bash's $'...' takes them.
struct NameCase {
    const char* name;
    std::string bytes;
    const char* shown;
    const char* quoted;     // inside a sentence
    bool utf8Only = false;  // where the ANSI code page is UTF-8 (natively; the tool on Windows)
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NameCase kNameCases[] = {
    {.name = "Plain", .bytes = "a.bin", .shown = "a.bin", .quoted = "'a.bin'"},
    {.name = "PathWithSpace", .bytes = "out/my file.txt", .shown = "out/my file.txt", .quoted = "'out/my file.txt'"},
    {.name = "Backslash", .bytes = "a\\b", .shown = "a\\b", .quoted = "'a\\b'"},
    {.name = "Newline", .bytes = "a\nb", .shown = "'a'$'\\n''b'", .quoted = "'a'$'\\n''b'"},
    {.name = "Escape", .bytes = "\x1b[31mred", .shown = "$'\\033''[31mred'", .quoted = "$'\\033''[31mred'"},
    {.name = "Tab", .bytes = "a\tb", .shown = "'a'$'\\t''b'", .quoted = "'a'$'\\t''b'"},
    {.name = "Delete", .bytes = "a\x7f", .shown = "'a'$'\\177'", .quoted = "'a'$'\\177'"},
    {.name = "ControlsTogether", .bytes = "\r\n", .shown = "$'\\r\\n'", .quoted = "$'\\r\\n'"},
    {.name = "SingleQuote", .bytes = "it's", .shown = "'it'\\''s'", .quoted = "'it'\\''s'"},
    {.name = "Empty", .bytes = "", .shown = "''", .quoted = "''"},
    {.name = "Utf8", .bytes = "caf\xC3\xA9 \xE4\xB8\xAD", .shown = "caf\xC3\xA9 \xE4\xB8\xAD",
     .quoted = "'caf\xC3\xA9 \xE4\xB8\xAD'", .utf8Only = true},
    {.name = "InvalidUtf8", .bytes = "caf\xE9", .shown = "'caf'$'\\351'", .quoted = "'caf'$'\\351'",
     .utf8Only = true},
    {.name = "TruncatedUtf8", .bytes = "a\xE4\xB8", .shown = "'a'$'\\344\\270'", .quoted = "'a'$'\\344\\270'",
     .utf8Only = true},
    {.name = "Overlong", .bytes = "\xC0\xAF", .shown = "$'\\300\\257'", .quoted = "$'\\300\\257'",
     .utf8Only = true},
    // U+009B, the one-character Control Sequence Introducer of many terminals.
    {.name = "C1Control", .bytes = "a\xC2\x9B" "2J", .shown = "'a'$'\\302\\233''2J'",
     .quoted = "'a'$'\\302\\233''2J'", .utf8Only = true},
};
// clang-format on

class ShownNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShownNames, EscapeEveryControlAndKeepTheRest) {
    const NameCase& c = GetParam();
    if (c.utf8Only && platform::AnsiCodePage() != 65001) GTEST_SKIP() << "the ANSI code page is not UTF-8";
    EXPECT_EQ(ShownName(c.bytes), c.shown);
    EXPECT_EQ(QuotedName(c.bytes), c.quoted);
}

INSTANTIATE_TEST_SUITE_P(cli, ShownNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::cli
