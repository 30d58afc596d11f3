// Configuration strings: the format, result codes and messages, all in memory.
#include <gtest/gtest.h>

#include <random>

#include "library/crypt_unit.h"
#include "platform/platform.h"
#include "support/test_util.h"

namespace vexo {
namespace {

// The messages as code page 936 bytes.
const std::string kEncryptNoSource =
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";  // 没有传入加密源文件数据。
const std::string kDecryptNoSource =
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";  // 没有传入解密源文件数据。
const std::string kChecksum =
    "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2"
    "\xA1\xA3";  // 解密源文件时校验码检查不一致。
const std::string kDecryptFailed =
    "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3";  // 解密源文件时失败。

// MD5 digests as uppercase hex. The strings are compared exactly, so the case of the letters
// matters.
const std::string kAbcDigest = "900150983CD24FB0D6963F7D28E17F72";    // MD5("abc")
const std::string kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";  // MD5("")

// Gathers what either call gives back. Encrypt sets only ok and Decrypt only code; the other field
// keeps its starting value and says nothing.
struct Result {
    bool ok;
    std::int32_t code;
    ByteString output, message;
};

Result Encrypt(const ByteString& source, const ByteString& key) {
    // Both strings start with marker text, so a test can tell an argument the call left alone from
    // one it set to empty.
    Result r{false, 0, "untouched output", "untouched message"};
    r.ok = GetEncryptCfg(source, key, r.output, r.message);
    return r;
}

Result Decrypt(const ByteString& source, const ByteString& key) {
    Result r{false, 0, "untouched output", "untouched message"};
    r.code = GetDecryptCfg(source, key, r.output, r.message);
    return r;
}

// Three bytes make no whole 8-byte block, so the result is the 32 digest characters followed by
// the text itself, and the key has no influence on it.
TEST(ConfigString, ShortStringIsNotEncipheredUnderAnyKey) {
    // The last key is built with an explicit length because the zero byte in it would otherwise
    // end the literal early.
    for (const ByteString& key : std::vector<ByteString>{"", "k", "another key", std::string("\xff\x00z", 3)}) {
        const Result e = Encrypt("abc", key);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.output, kAbcDigest + "abc");
        EXPECT_EQ(e.message, "untouched message");
        const Result d = Decrypt(kAbcDigest + "abc", key);
        EXPECT_EQ(d.code, 1);
        EXPECT_EQ(d.output, "abc");
        EXPECT_EQ(d.message, "untouched message");
    }
}

TEST(ConfigString, KnownAnswer) {
    // 8000000000000000 under key 0101010101010101 enciphers to 95F8A5E5DD31D900; the checksum is
    // the MD5 of those cipher bytes (and the tail), as an independent MD5 prints it.
    const ByteString key(8, '\x01');
    const auto plain = test::FromHex("8000000000000000");
    const ByteString p(plain.begin(), plain.end());
    const Result e = Encrypt(p + "xyz", key);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.output.substr(0, 32), "31D14954E6D964E416118E9CD2266024");
    EXPECT_EQ(test::ToHex(e.output.substr(32)), "95F8A5E5DD31D900" + test::ToHex(std::string("xyz")));
    // Without the tail the cipher block is the same but the checksum differs, which shows that the
    // checksum covers the tail bytes too.
    EXPECT_EQ(Encrypt(p, key).output, "FD32B4FF6E6D563A05587049B0AB7F1F" + e.output.substr(32, 8));
}

// Lengths 1 to 70 run from no whole block up to eight of them, with every tail length from 0 to 7
// on the way.
TEST(ConfigString, EveryLengthRoundTripsAndKeepsItsTail) {
    std::mt19937 rng(32);
    for (std::size_t n = 1; n <= 70; ++n) {
        ByteString plain(n, '\0');
        // Roughly a third of the bytes are forced to zero, so code that treats the data as a
        // zero-terminated string would lose bytes here.
        for (auto& c : plain) c = static_cast<char>(rng() % 3 == 0 ? 0 : rng());  // zero bytes count
        const Result e = Encrypt(plain, "key");
        ASSERT_TRUE(e.ok) << n;
        ASSERT_EQ(e.output.size(), 32 + n);
        const std::size_t tail = n % 8;
        // The tail is found behind the checksum and the whole blocks. For n = 13 it has 5 bytes,
        // and output from index 40 must equal plain from index 8.
        EXPECT_EQ(e.output.substr(32 + n - tail), plain.substr(n - tail)) << n;
        // Below 8 bytes there is no enciphered block, and the payload would equal the plain text.
        if (n >= 8) {
            EXPECT_NE(e.output.substr(32, 8), plain.substr(0, 8)) << n;
        }
        const Result d = Decrypt(e.output, "key");
        ASSERT_EQ(d.code, 1) << n;
        EXPECT_EQ(d.output, plain) << n;
    }
}

TEST(ConfigString, EmptySourceGivesItsMessageAndLeavesOutput) {
    const Result e = Encrypt("", "k");
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.message, kEncryptNoSource);
    EXPECT_EQ(e.output, "untouched output");
    const Result d = Decrypt("", "k");
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.message, kDecryptNoSource);
    EXPECT_EQ(d.output, "untouched output");
}

struct MismatchCase {
    const char* name;
    ByteString source;
};
// GoogleTest finds this by argument lookup and prints the case name instead of a dump of the
// struct's bytes.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class ChecksumMismatch : public ::testing::TestWithParam<MismatchCase> {};

// A mismatch must be noticed before anything is handed out, so the output argument keeps its
// marker.
TEST_P(ChecksumMismatch, AnswersMinusOne) {
    const Result d = Decrypt(GetParam().source, "key");
    EXPECT_EQ(d.code, -1);
    EXPECT_EQ(d.message, kChecksum);
    EXPECT_EQ(d.output, "untouched output");
}

// The text has 37 bytes, which gives 32 checksum characters, four cipher blocks and a 5-byte tail,
// 69 in all.
ByteString Valid() {
    ByteString out, message;
    GetEncryptCfg("a configuration string of some length", "key", out, message);
    return out;
}
// Touches only the checksum and needs at least 32 bytes. The cast to unsigned char keeps negative
// values away from tolower, where they are undefined.
ByteString Lowercased(ByteString s) {
    for (std::size_t i = 0; i < 32; ++i) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return s;
}
// Index 40 is 8 bytes past the checksum, the first byte of the second cipher block. The string
// must hold at least 41 bytes.
ByteString Flipped(ByteString s) {
    s[40] = static_cast<char>(s[40] ^ 1);
    return s;
}

// Sources too short to hold a checksum answer -1 like a wrong one, not 0. The two lowercase cases
// carry digests that are right except for their letter case, so the comparison must stay
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(Sources, ChecksumMismatch,
                         ::testing::Values(MismatchCase{"OneByte", "9"},
                                           MismatchCase{"ThirtyOneBytes", kEmptyDigest.substr(0, 31)},
                                           MismatchCase{"ThirtyTwoOtherBytes", ByteString(32, 'A')},
                                           MismatchCase{"LowercaseChecksum", Lowercased(Valid())},
                                           MismatchCase{"CipherByteChanged", Flipped(Valid())},
                                           MismatchCase{"ByteCutOff", Valid().substr(0, Valid().size() - 1)},
                                           MismatchCase{"LowercaseShortString", "900150983cd24fb0d6963f7d28e17f72abc"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The digest of nothing matches the empty payload, so this gets past the -1 check and must then
// end in code 0 with the general failure message.
TEST(ConfigString, EmptyPayloadPassesTheChecksumButFails) {
    const Result d = Decrypt(kEmptyDigest, "key");
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.message, kDecryptFailed);
    EXPECT_EQ(d.output, "untouched output");
}

TEST(ConfigString, ShortPayloadDecryptsUnchangedUnderAnyKey) {
    const ByteString payload("\x01\x00\x02", 3);
    // MD5 of the bytes 01 00 02, as an independent MD5 prints it.
    const ByteString source = "4E02906FC02E0502B4371C1AB1C794E0" + payload;
    for (const ByteString& key : std::vector<ByteString>{"", "x", "yet another"}) {
        const Result d = Decrypt(source, key);
        EXPECT_EQ(d.code, 1);
        EXPECT_EQ(d.output, payload);
    }
}

// The 20 bytes are two whole blocks and a 4-byte tail, so a different effective key shows in the
// output. An empty key acts as eight question marks, a zero byte ends the key, and characters
// after the eighth are ignored.
TEST(ConfigString, KeyRules) {
    const ByteString plain = "sixteen bytes!!!tail";
    EXPECT_EQ(Encrypt(plain, "").output, Encrypt(plain, "????????").output);
    EXPECT_EQ(Encrypt(plain, ByteString("ab\0cd", 5)).output, Encrypt(plain, "ab").output);
    EXPECT_EQ(Encrypt(plain, "abcdefgh").output, Encrypt(plain, "abcdefghIJK").output);
    // The last letters must differ in more than the lowest bit, because DES ignores that bit of
    // each key byte: h is 0x68 and j is 0x6A, whereas i, 0x69, would give the same output as h.
    EXPECT_NE(Encrypt(plain, "abcdefgh").output, Encrypt(plain, "abcdefgj").output);
}

// The checksum is taken over the cipher bytes and knows nothing of the key. A wrong key therefore
// still answers 1, with wrong bytes in the two whole blocks and the tail intact.
TEST(ConfigString, WrongKeyIsNoFailure) {
    const ByteString plain = "0123456789abcdefXY";
    const Result e = Encrypt(plain, "right");
    const Result d = Decrypt(e.output, "wrong");
    EXPECT_EQ(d.code, 1);
    EXPECT_EQ(d.output.size(), plain.size());
    EXPECT_NE(d.output.substr(0, 16), plain.substr(0, 16));
    EXPECT_EQ(d.output.substr(16), "XY");
}

TEST(ConfigString, TouchesNoFile) {
    const std::uint64_t before = platform::FileSystemCallCount();
    const Result e = Encrypt("a plain configuration string", "key");
    const Result d = Decrypt(e.output, "key");
    // The failing paths are run as well, so the unchanged counter also covers a checksum mismatch,
    // an empty payload and an empty source.
    Decrypt(Flipped(e.output), "key");
    Decrypt(kEmptyDigest, "key");
    Encrypt("", "key");
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(d.code, 1);
    EXPECT_EQ(platform::FileSystemCallCount(), before);
}

}  // namespace
}  // namespace vexo
