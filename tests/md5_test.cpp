// Message digest: the RFC 1321 suite, padding boundaries, streaming and the context's end state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "md5/wmd5.h"
#include "md5_rfc1321_vectors.h"
#include "support/test_util.h"

namespace vexo::md5 {
namespace {

// Digests the whole message in one MD5String call; the random trials below take this result as the
// reference for the streamed one.
std::string HexOf(const std::string& s) {
    MD5Digest d;
    MD5String(s, d);
    return MD5DigestToHex(d);
}

// `name` becomes the gtest parameter suffix, so it must be alphanumeric and unique within its
// instantiation. `digest` is uppercase hex, because it is compared as text with what
// MD5DigestToHex gives.
struct DigestCase {
    std::string name;
    std::string message;
    std::string digest;
};
// gtest finds this by argument-dependent lookup and prints the name instead of the message, which
// may be a million bytes long.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

// Source: tests/data/md5-rfc1321.tsv, the test suite of RFC 1321 appendix A.5.
std::vector<DigestCase> RfcSuite() {
    std::vector<DigestCase> v;
    int i = 0;
    for (auto& row : test::ReadVectors(kMd5Rfc1321Vectors))
        v.push_back({"Rfc" + std::to_string(i++), row["message"], row["digest"]});
    return v;
}

// Digests of n bytes 'a' and of one zero byte, as printed by an independent MD5 (Python's
// hashlib); they straddle the 55/56 and 63/64 byte padding boundaries.
std::vector<DigestCase> Boundaries() {
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 fits one block, while 56
    // bytes need a second. The zero byte is built with an explicit count because a "\0" literal
    // would convert to an empty string.
    return {{"A55", std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
            {"A56", std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
            {"A63", std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
            {"A64", std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
            {"A65", std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
            {"OneZeroByte", std::string(1, '\0'), "93B885ADFE0DA089CDF634904FD59F71"},
            {"MillionA", std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"}};
}

class Md5Vector : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Md5Vector, DigestMatches) {
    const auto& c = GetParam();
    EXPECT_EQ(HexOf(c.message), c.digest) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Vector, ::testing::ValuesIn(RfcSuite()),
                         [](const auto& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(Padding, Md5Vector, ::testing::ValuesIn(Boundaries()),
                         [](const auto& p) { return p.param.name; });

TEST(Md5, RfcSuiteIsRead) {
    // The suite's last message, the longest, must have been read whole.
    EXPECT_EQ(RfcSuite().back().message, std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" +
                                             "1234567890" + "1234567890" + "1234567890" + "1234567890");
}

TEST(Md5, HexIsUppercaseHighHalfFirst) {
    // Zeroing the rest leaves bytes 2 to 14, thirteen of them, as the 26 zeros expected; 0x0F
    // shows that a leading zero digit is kept.
    MD5Digest d{};
    d[0] = 0xA5;
    d[1] = 0xbc;
    d[15] = 0x0F;
    EXPECT_EQ(MD5DigestToHex(d), "A5BC" + std::string(26, '0') + "0F");
}

// Feeds `pieces` in order, then whatever is left. The pieces must not add up to more than the
// message, or the pointer passes its end and the remaining length wraps around.
std::string StreamedHex(const std::string& s, const std::vector<std::size_t>& pieces) {
    MD5_CTX ctx;
    MD5Init(ctx);
    std::size_t at = 0;
    for (std::size_t n : pieces) {
        MD5Update(ctx, reinterpret_cast<const std::uint8_t*>(s.data()) + at, static_cast<std::uint32_t>(n));
        at += n;
    }
    MD5Update(ctx, reinterpret_cast<const std::uint8_t*>(s.data()) + at, static_cast<std::uint32_t>(s.size() - at));
    MD5Digest d;
    MD5Final(ctx, d);
    return MD5DigestToHex(d);
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
    const std::string message(1000000, 'a');
    const std::string million = "7707D6AE4E027C70EEA2A935C2296F21";
    // Running totals are 63, 64, 64, 128, 192, 192, 192, 193, 320 and 449, so updates end just
    // before, on and just after block boundaries, with empty ones between.
    EXPECT_EQ(StreamedHex(message, {63, 1, 0, 64, 64, 0, 0, 1, 127, 129}), million);
    EXPECT_EQ(StreamedHex(message, std::vector<std::size_t>(5000, 1)), million);

    std::mt19937 rng(1321);
    std::string random(3000, '\0');
    for (auto& c : random) c = static_cast<char>(rng());
    const std::string whole = HexOf(random);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::size_t> pieces;
        std::size_t used = 0;
        while (used < random.size()) {
            // A length of 0 makes an empty update without advancing; 130 spans two whole blocks
            // and two bytes.
            std::size_t n = std::uniform_int_distribution<std::size_t>(0, 130)(rng);
            n = std::min(n, random.size() - used);
            pieces.push_back(n);
            used += n;
        }
        ASSERT_EQ(StreamedHex(random, pieces), whole) << "trial " << trial;
    }
}

TEST(Md5, FinalZeroesTheContext) {
    MD5_CTX ctx;
    MD5Init(ctx);
    const std::uint8_t bytes[100] = {1, 2, 3};
    // 100 bytes are more than one block, so the context holds a count and a changed state for
    // MD5Final to wipe.
    MD5Update(ctx, bytes, sizeof bytes);
    MD5Digest d;
    MD5Final(ctx, d);
    const auto* raw = reinterpret_cast<const unsigned char*>(&ctx);
    EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](unsigned char c) { return c == 0; }));
}

TEST(Md5, InitClearsTheBuffer) {
    MD5_CTX ctx;
    // The nonzero fill ensures that zeros found afterwards were written by MD5Init.
    std::memset(&ctx, 0xAB, sizeof ctx);
    MD5Init(ctx);
    EXPECT_TRUE(std::all_of(std::begin(ctx.buffer), std::end(ctx.buffer), [](std::uint8_t c) { return c == 0; }));
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.count[1], 0u);
}

}  // namespace
}  // namespace vexo::md5
