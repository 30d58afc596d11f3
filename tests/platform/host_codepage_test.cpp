// The conversion of the library's code page 936 messages for the terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/host_codepage.h"

namespace vexo::platform {
namespace {

// Encoding names as the backend takes them: iconv codesets natively, code page numbers on Windows.
#ifdef _WIN32
constexpr char kUtf8[] = "65001";
constexpr char kAscii[] = "20127";
constexpr char kChinese[] = "936";
constexpr char kUnknown[] = "not a number";
#else
constexpr char kUtf8[] = "UTF-8";
constexpr char kAscii[] = "ANSI_X3.4-1968";
constexpr char kChinese[] = "GBK";
constexpr char kUnknown[] = "NO-SUCH-ENCODING";
#endif

// 解密源文件时校验码检查不一致。 in code page 936 and in UTF-8.
const std::string kChecksumCp936 =
    "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2"
    "\xA1\xA3";
const std::string kChecksumUtf8 =
    "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE6\xA0\xA1\xE9\xAA\x8C\xE7\xA0\x81"
    "\xE6\xA3\x80\xE6\x9F\xA5\xE4\xB8\x8D\xE4\xB8\x80\xE8\x87\xB4\xE3\x80\x82";

struct ConversionCase {
    const char* name;
    std::string cp936;
    const char* target;
    std::optional<std::string> text;
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ConversionCase kConversions[] = {
    {.name = "ToUtf8", .cp936 = kChecksumCp936, .target = kUtf8, .text = kChecksumUtf8},
    // A terminal in code page 936 itself: the bytes stay as they are.
    {.name = "ToCodePage936", .cp936 = kChecksumCp936, .target = kChinese, .text = kChecksumCp936},
    {.name = "AsciiPartToAscii", .cp936 = "abc", .target = kAscii, .text = "abc"},
    {.name = "Empty", .cp936 = "", .target = kUtf8, .text = ""},
    {.name = "ChineseToAscii", .cp936 = kChecksumCp936, .target = kAscii, .text = std::nullopt},
    {.name = "CutCharacter", .cp936 = "\xBD\xE2\xC3", .target = kUtf8, .text = std::nullopt},
    {.name = "UnknownTarget", .cp936 = "abc", .target = kUnknown, .text = std::nullopt},
};
// clang-format on

class Cp936Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Cp936Conversion, GivesTextOrNothing) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(FromCp936(c.cp936, c.target), c.text);
}

INSTANTIATE_TEST_SUITE_P(platform, Cp936Conversion, ::testing::ValuesIn(kConversions),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::platform
