// The English senses of the library's code page 936 messages, and how every message shows a
// file name.
#include <gtest/gtest.h>

#include <string>

#include "cli/messages.h"
#include "platform/platform.h"

namespace vexo::cli {
namespace {

struct SenseCase {
    const char* name;
    // Hex escapes keep the bytes independent of this file's own encoding; each Chinese character
    // takes two, so "\xBD\xE2" is one character. A std::string built from such a literal would end
    // at a zero byte, and no row holds one.
    std::string cp936;
    const char* sense;
};
void PrintTo(const SenseCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SenseCase kSenseCases[] = {
    // 解密源文件时校验码检查不一致。
    {.name = "ChecksumMismatch",
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB"
              "\xD6\xC2\xA1\xA3",
     .sense = "checksum mismatch"},
    // 没有传入解密源文件数据。
    {.name = "NothingToDecrypt",
     .cp936 = "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     .sense = "no data to decrypt"},
    // 加密源文件时失败，加密输出数据为空。
    {.name = "EncryptedOutputEmpty",
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6"
              "\xCA\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     .sense = "encrypting failed, the encrypted output is empty"},
    // 加密源文件过程中出现错误。
    {.name = "PreparingToEncrypt",
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3"
              "\xA1\xA3",
     .sense = "an error occurred while preparing to encrypt"},
    // 解密源文件时出现错误。
    {.name = "ErrorWhileDecrypting",
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     .sense = "an error occurred while decrypting"},
    // 解密源文件时失败。 cut after its first character
    {.name = "CutMessage", .cp936 = "\xBD\xE2", .sense = "the operation failed"},
    {.name = "Empty", .cp936 = "", .sense = "the operation failed"},
};
// clang-format on

class MessageSense : public ::testing::TestWithParam<SenseCase> {};

// The whole sense is compared, not a part of it. Some rows differ only late: ChecksumMismatch and
// ErrorWhileDecrypting share their first 12 bytes, so a match on the opening characters could not
// tell them apart. CutMessage is the first two bytes of both and must give the general sense, as
// the empty message does.
TEST_P(MessageSense, IsTheEnglishRendering) { EXPECT_EQ(EnglishSense(GetParam().cp936), GetParam().sense); }

// The row's name becomes the end of the test's name, so it must be unique here and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cli, MessageSense, ::testing::ValuesIn(kSenseCases),
                         [](const auto& c) { return std::string(c.param.name); });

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
