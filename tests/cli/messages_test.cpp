// The English senses of the library's code page 936 messages.
#include <gtest/gtest.h>

#include <string>

#include "cli/messages.h"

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

}  // namespace
}  // namespace vexo::cli
