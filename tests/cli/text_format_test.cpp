// The text forms of an encrypted configuration string: hexadecimal and base64.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/text_format.h"

namespace vexo::cli {
namespace {

struct TextVector {
    const char* name;
    std::string bytes;
    const char* hex;     // as ToHex writes it
    const char* base64;  // as ToBase64 writes it
};
void PrintTo(const TextVector& v, std::ostream* os) { *os << v.name; }

// Source: RFC 4648 section 10 (base16 and base64 test vectors), plus bytes of every half-byte.
// clang-format off
const TextVector kTextVectors[] = {
    {.name = "Empty", .bytes = "", .hex = "", .base64 = ""},
    {.name = "F", .bytes = "f", .hex = "66", .base64 = "Zg=="},
    {.name = "Fo", .bytes = "fo", .hex = "666F", .base64 = "Zm8="},
    {.name = "Foo", .bytes = "foo", .hex = "666F6F", .base64 = "Zm9v"},
    {.name = "Foob", .bytes = "foob", .hex = "666F6F62", .base64 = "Zm9vYg=="},
    {.name = "Fooba", .bytes = "fooba", .hex = "666F6F6261", .base64 = "Zm9vYmE="},
    {.name = "Foobar", .bytes = "foobar", .hex = "666F6F626172", .base64 = "Zm9vYmFy"},
    {.name = "HighAndZeroBytes", .bytes = std::string("\x00\xFF\x10\xFB\xEF\xBE", 6), .hex = "00FF10FBEFBE",
     .base64 = "AP8Q++++"},
    {.name = "Slash", .bytes = "\xFF\xFF\xFF", .hex = "FFFFFF", .base64 = "////"},
};
// clang-format on

class TextForms : public ::testing::TestWithParam<TextVector> {};

TEST_P(TextForms, WriteHex) { EXPECT_EQ(ToHex(GetParam().bytes), GetParam().hex); }
TEST_P(TextForms, WriteBase64) { EXPECT_EQ(ToBase64(GetParam().bytes), GetParam().base64); }
TEST_P(TextForms, ReadHex) { EXPECT_EQ(FromHex(GetParam().hex), GetParam().bytes); }
TEST_P(TextForms, ReadBase64) { EXPECT_EQ(FromBase64(GetParam().base64), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(cli, TextForms, ::testing::ValuesIn(kTextVectors),
                         [](const auto& c) { return std::string(c.param.name); });

// Text handed to the readers: what they make of it, or nothing.
struct ReadCase {
    const char* name;
    bool base64;
    std::string text;
    std::optional<std::string> bytes;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// "The quick brown fox jumps over the lazy dog. Pack my box wi" (59 bytes) as base64(1) writes
// it, wrapped at 76 columns, and the first 44 bytes as xxd -p writes them, wrapped at 60.
const std::string kFox = "The quick brown fox jumps over the lazy dog. Pack my box wi";
const std::string kFoxBase64 = "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZy4gUGFjayBteSBib3gg\nd2k=\n";
const std::string kFoxHex =
    "54686520717569636b2062726f776e20666f78206a756d7073206f766572\n20746865206c617a7920646f672e\n";

// `text` with every LF made CRLF.
std::string WithCrLf(const std::string& text) {
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// clang-format off
const ReadCase kReadCases[] = {
    {.name = "HexLowercase", .base64 = false, .text = "666f6f", .bytes = "foo"},
    {.name = "HexMixedCase", .base64 = false, .text = "aBcD", .bytes = "\xAB\xCD"},
    {.name = "HexTrailingWhitespace", .base64 = false, .text = "666F \t\r\n\n", .bytes = "fo"},
    {.name = "HexOnlyWhitespace", .base64 = false, .text = "\n", .bytes = ""},
    {.name = "HexLeadingSpace", .base64 = false, .text = " 666F", .bytes = std::nullopt},
    {.name = "HexInnerSpace", .base64 = false, .text = "66 6F", .bytes = std::nullopt},
    {.name = "HexWrappedAt60", .base64 = false, .text = kFoxHex, .bytes = kFox.substr(0, 44)},
    {.name = "HexWrappedCrLf", .base64 = false, .text = WithCrLf(kFoxHex), .bytes = kFox.substr(0, 44)},
    {.name = "HexLineEndWithinAPair", .base64 = false, .text = "6\n66F", .bytes = "fo"},
    {.name = "HexSpaceBeforeALineEnd", .base64 = false, .text = "666F \n6F", .bytes = std::nullopt},
    {.name = "HexOddLength", .base64 = false, .text = "666", .bytes = std::nullopt},
    {.name = "HexNotADigit", .base64 = false, .text = "6G", .bytes = std::nullopt},
    {.name = "Base64TrailingNewline", .base64 = true, .text = "Zm9vYg==\n", .bytes = "foob"},
    {.name = "Base64TrailingCrLf", .base64 = true, .text = "Zm8=\r\n", .bytes = "fo"},
    {.name = "Base64Unpadded", .base64 = true, .text = "Zm8", .bytes = std::nullopt},
    {.name = "Base64PaddingInside", .base64 = true, .text = "Zg==Zm9v", .bytes = std::nullopt},
    {.name = "Base64ThreePads", .base64 = true, .text = "Z===", .bytes = std::nullopt},
    {.name = "Base64PadBeforeData", .base64 = true, .text = "Zm=v", .bytes = std::nullopt},
    // "Zg==" and "Zm8=" are the texts of "f" and "fo": one more bit set where no byte reads it.
    {.name = "Base64TwoPadsLowLeftoverBit", .base64 = true, .text = "Zh==", .bytes = std::nullopt},
    {.name = "Base64TwoPadsHighLeftoverBit", .base64 = true, .text = "Zo==", .bytes = std::nullopt},
    {.name = "Base64OnePadLeftoverBit", .base64 = true, .text = "Zm9=", .bytes = std::nullopt},
    {.name = "Base64UrlAlphabet", .base64 = true, .text = "-_-_", .bytes = std::nullopt},
    {.name = "Base64InnerNewline", .base64 = true, .text = "Zm9v\nYmFy", .bytes = "foobar"},
    {.name = "Base64WrappedAt76", .base64 = true, .text = kFoxBase64, .bytes = kFox},
    {.name = "Base64WrappedCrLf", .base64 = true, .text = WithCrLf(kFoxBase64), .bytes = kFox},
    {.name = "Base64LineEndWithinAGroup", .base64 = true, .text = "Zm9vY\nmFy\n", .bytes = "foobar"},
    {.name = "Base64OnlyLineEnds", .base64 = true, .text = "\r\n\r\n", .bytes = ""},
    {.name = "Base64InnerSpace", .base64 = true, .text = "Zm9v YmFy", .bytes = std::nullopt},
    {.name = "Base64TabBeforeALineEnd", .base64 = true, .text = "Zm9v\t\nYmFy", .bytes = std::nullopt},
    {.name = "Base64PaddedGroupThenMore", .base64 = true, .text = "Zg==\nZm9v", .bytes = std::nullopt},
};
// clang-format on

class TextRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextRead, GivesBytesOrNothing) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(c.base64 ? FromBase64(c.text) : FromHex(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(cli, TextRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::cli
