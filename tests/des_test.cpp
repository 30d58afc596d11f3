// Block cipher: published vectors, key-schedule and transform rules, and the steps themselves.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string_view>

#include "des/des.h"
#include "des/des_kernels.h"
#include "des/des_probe.h"
#include "des/des_tables.h"
#include "des_ecb_vectors.h"
#include "des_sp800_17_vectors.h"
#include "support/test_util.h"

namespace vexo::des {

// Test-only views into the fields of the cipher objects.
struct TSubKeyInspector {
    // The views return references, not copies, so what a test reads is the live field, valid only
    // while the inspected object exists.
    static const std::u16string& KeyText(const TSubKey& k) { return k.KeyText; }
    static const std::u16string& Padded(const TSubKey& k) { return k.PaddedKeyText; }
    static const std::array<BitArray<48>, 16>& RoundKeys(const TSubKey& k) { return k.RoundKeys; }
    static const BitArray<48>& Buffer(const TSubKey& k) { return k.RoundKeyBuffer; }
};
struct TDesInspector {
    // Returned by reference so that a test can compare addresses and tell whether two TDes objects
    // hold one schedule or two equal ones.
    static const TSubKey& SubKey(const TDes& d) { return *d.SubKey; }
    // Not const, unlike the other views: the permutation test writes its single-bit input straight
    // into this field.
    static BitArray<64>& InputBits(TDes& d) { return d.InputBits; }
    static const BitArray<64>& PermutedBits(const TDes& d) { return d.PermutedBits; }
    static const auto& RoundKey(const TDes& d) { return d.RoundKey; }
    static const std::u16string& OutputText(const TDes& d) { return d.OutputText; }
    // IP with the kernel that EncryptBlock and DecryptBlock run.
    static void InitialPermutation(TDes& d) {
        TDesKernelProbe::Run<TDesSteps::InitialPermutation>(d, kernel::BestKernel);
    }
};

namespace {

using test::BlockTextFromBytes;
using test::BytesFromBlockText;
using test::FromHex;
using test::KeyTextFromBytes;
using test::UnitsHex;

// One row of a vector file, kept as hex text so that a failed comparison prints in the form the
// file uses. The name becomes part of the test's name and has to be unique.
struct BlockVector {
    std::string name, key_hex, plain_hex, cipher_hex;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const BlockVector& c, std::ostream* os) { *os << c.name; }

// Sources: tests/data/des-ecb.tsv (FIPS 46-3 worked example, blocks in the structure of the
// NIST SP 800-17 variable-plaintext and variable-key tables, and random blocks) and
// tests/data/des-sp800-17.tsv (the Appendix A sample and Tables B.1 and B.2 of NIST SP 800-17
// as published), both with the columns set, key, plaintext, ciphertext.
std::vector<BlockVector> LoadVectors() {
    std::vector<BlockVector> v;
    for (const std::string_view file : {std::string_view(kDesEcbVectors), std::string_view(kDesSp80017Vectors)}) {
        // Numbers the rows within a set. This relies on the rows of a set standing together in the
        // file: a set that came back later would start again at 0 and repeat names, which
        // GoogleTest rejects.
        int index = 0;
        std::string last;
        for (auto& row : test::ReadVectors(file)) {
            if (row["set"] != last) {
                last = row["set"];
                index = 0;
            }
            std::string name;
            // GoogleTest allows only letters, digits and underscores in a parameter name, so the
            // rest is dropped: the third row of "SP800-17 B.1" becomes "SP80017B1" and "2", that
            // is "SP80017B12". The cast is needed because isalnum is undefined for negative char
            // values.
            for (char c : row["set"])
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
            v.push_back({name + std::to_string(index++), row["key"], row["plaintext"], row["ciphertext"]});
        }
    }
    return v;
}

class DesVectorTest : public ::testing::TestWithParam<BlockVector> {};

TEST_P(DesVectorTest, EncryptsAndDecryptsAsTheStandard) {
    const auto& v = GetParam();
    TDes des(KeyTextFromBytes(FromHex(v.key_hex)));
    const auto plain = BlockTextFromBytes(FromHex(v.plain_hex));
    // Decryption starts from the published cipher text, not from the result of the encryption, so
    // that two errors undoing each other cannot pass.
    const auto cipher = BlockTextFromBytes(FromHex(v.cipher_hex));
    // The count is in UTF-16 units: four units of 16 bits make the 64-bit block.
    EXPECT_EQ(UnitsHex(des.EncryptBlock(plain, 4)), v.cipher_hex) << v.name << " key " << v.key_hex;
    EXPECT_EQ(UnitsHex(des.DecryptBlock(cipher, 4)), v.plain_hex) << v.name << " key " << v.key_hex;
}

// Rows that were not read would only make fewer cases here, without a failure.
// EverySetOfTheFilesIsRead guards against that by counting them.
INSTANTIATE_TEST_SUITE_P(Published, DesVectorTest, ::testing::ValuesIn(LoadVectors()),
                         [](const auto& p) { return p.param.name; });

// Every set of each file, with as many rows as its table has.
TEST(DesVectors, EverySetOfTheFilesIsRead) {
    struct File {
        std::string_view text;
        // The sizes follow from the cipher: a variable-plaintext table has 64 rows, one for each
        // bit of the block, and a variable-key table 56, one for each key bit that is not a parity
        // bit.
        std::map<std::string, int> rows;  // per set
    };
    // clang-format off
    const File files[] = {
        {kDesEcbVectors, {{"example", 1}, {"random", 200}, {"variable-key", 56}, {"variable-plaintext", 64}}},
        {kDesSp80017Vectors, {{"SP800-17 A", 1}, {"SP800-17 B.1", 64}, {"SP800-17 B.2", 56}}},
    };
    // clang-format on
    for (const File& f : files) {
        std::map<std::string, int> rows;
        for (auto& row : test::ReadVectors(f.text)) ++rows[row["set"]];
        // Comparing whole maps catches a missing set, a set nobody listed and a wrong row count
        // alike.
        EXPECT_EQ(rows, f.rows);
    }
}

// Writes element 0 first, the order in which the expected strings are written. An element other
// than 0 or 1 would show as another character and fail the comparison.
std::string Bits(const BitArray<48>& k) {
    std::string s;
    for (auto b : k) s += static_cast<char>('0' + b);
    return s;
}

TEST(TSubKey, FipsWorkedExampleRoundKeys) {
    // The worked example of the key schedule for key 133457799BBCDFF1.
    TSubKey k(KeyTextFromBytes(FromHex("133457799BBCDFF1")));
    // The array counts from 0 and the standard from 1: keys[0] is K1 and keys[15] is K16.
    const auto& keys = TSubKeyInspector::RoundKeys(k);
    EXPECT_EQ(Bits(keys[0]), "000110110000001011101111111111000111000001110010");
    EXPECT_EQ(Bits(keys[1]), "011110011010111011011001110110111100100111100101");
    EXPECT_EQ(Bits(keys[15]), "110010110011110110001011000011100001011111110101");
    EXPECT_EQ(TSubKeyInspector::Buffer(k), keys[15]) << "RoundKeyBuffer keeps round 16";
}

// Two different key texts that must lead to the same sixteen round keys.
struct KeyPair {
    const char* name;
    std::u16string a, b;
};
void PrintTo(const KeyPair& c, std::ostream* os) { *os << c.name; }

class SameRoundKeys : public ::testing::TestWithParam<KeyPair> {};

TEST_P(SameRoundKeys, KeyTextsGiveEqualSchedules) {
    const auto& p = GetParam();
    TSubKey a(p.a), b(p.b);
    // Only the schedules are compared, since the stored key texts of a pair differ.
    EXPECT_EQ(TSubKeyInspector::RoundKeys(a), TSubKeyInspector::RoundKeys(b)) << p.name;
}

// Each unit gives its low byte to the key: U+4E2D counts as 2D and U+FF21 as 21. Of that byte the
// lowest bit is parity and has no effect, so 13 and 12, or 34 and 35, are the same key byte. Texts
// under eight units are filled up with "?", and units after the eighth are ignored.
INSTANTIATE_TEST_SUITE_P(
    Keys, SameRoundKeys,
    ::testing::Values(KeyPair{"EmptyIsEightQuestionMarks", u"", u"????????"},
                      KeyPair{"ShortIsPaddedWithQuestionMarks", u"abc", u"abc?????"},
                      KeyPair{"OnlyFirstEightUnitsCount", u"abcdefghXYZ", u"abcdefghijklmnop"},
                      KeyPair{"HighBytesIgnored", u"\u4e2d\u6587\u0141\uff21abcd", u"\u002d\u0087\u0041\u0021abcd"},
                      KeyPair{"ParityBitsIgnored", u"\u0013\u0034\u0057\u0079\u009b\u00bc\u00df\u00f1",
                              u"\u0012\u0035\u0056\u0078\u009a\u00bd\u00de\u00f0"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TSubKey, KeepsKeyTextAndPadsACopy) {
    TSubKey k(u"abc");
    EXPECT_EQ(TSubKeyInspector::KeyText(k), u"abc");
    EXPECT_EQ(TSubKeyInspector::Padded(k), u"abc?????");
}

// The key text ends its life wiped, as the bit arrays do.
TEST(KeyMaterial, KeyTextsAreWipedWithTheirObjects) {
    const std::u16string key = u"k3y!";
    EXPECT_FALSE(test::KeyLeftBehind<TSubKey>(key, key)) << "TSubKey";
    EXPECT_FALSE(test::KeyLeftBehind<TDes>(key, key)) << "TDes";
    const TDes keyed(key);
    EXPECT_FALSE(test::KeyLeftBehind<TDes>(key, keyed, SameKey{})) << "TDes made with SameKey";
}

TEST(TSubKey, DifferentLowBytesGiveDifferentSchedules) {
    // The last units are 68 and 6A, which differ in a bit that counts. "h" and "i" (68 and 69)
    // would differ in the parity bit alone and give equal schedules.
    TSubKey a(u"abcdefgh"), b(u"abcdefgj");
    EXPECT_NE(TSubKeyInspector::RoundKeys(a), TSubKeyInspector::RoundKeys(b));
}

// The width is in UTF-16 units. With right set the fill goes behind the text, otherwise in front
// of it.
struct PadCase {
    const char* name;
    std::u16string text, fill;
    std::int32_t width;
    bool right;
    std::u16string expected;
};
void PrintTo(const PadCase& c, std::ostream* os) { *os << c.name; }

class PadTextTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadTextTest, Pads) {
    const auto& c = GetParam();
    EXPECT_EQ(PadText(c.text, c.fill, c.width, c.right), c.expected) << c.name;
}

// The fill is added whole until the width is reached and is not cut afterwards: "abc" with "xy" to
// width 8 grows from 3 to 5, 7 and 9 units. A text that is too long at the start is cut to its
// first units instead.
INSTANTIATE_TEST_SUITE_P(Rules, PadTextTest,
                         ::testing::Values(PadCase{"RightWithQuestionMarks", u"ab", u"?", 8, true, u"ab??????"},
                                           PadCase{"LeftPutsFillInFront", u"ab", u"?", 5, false, u"???ab"},
                                           PadCase{"EmptyFillMeansSpace", u"ab", u"", 4, true, u"ab  "},
                                           PadCase{"LongerTextIsCut", u"abcdefghij", u"?", 8, true, u"abcdefgh"},
                                           PadCase{"ExactWidthUnchanged", u"abcdefgh", u"?", 8, false, u"abcdefgh"},
                                           PadCase{"WholeFillsOvershoot", u"abc", u"xy", 8, true, u"abcxyxyxy"},
                                           PadCase{"WholeFillsOvershootLeft", u"abc", u"xy", 8, false, u"xyxyxyabc"},
                                           PadCase{"ZeroWidthIsEmpty", u"abc", u"?", 0, true, u""},
                                           PadCase{"NegativeWidthIsEmpty", u"abc", u"?", -3, true, u""},
                                           PadCase{"EmptyTextAllFill", u"", u"?", 3, true, u"???"},
                                           PadCase{"ZeroUnitsKept", std::u16string(2, u'\0'), u"?", 3, true,
                                                   std::u16string(2, u'\0') + u"?"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TDes, ShortCountsReadOnlyLeadingUnits) {
    const std::u16string kFour = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    TDes des(u"secret");
    // The reference for the next three checks: a count of zero or less reads no unit, which leaves
    // a block of 64 zero bits.
    const auto zero = des.EncryptBlock(std::u16string(4, u'\0'), 4);
    EXPECT_EQ(des.EncryptBlock(u"", 0), zero);
    EXPECT_EQ(des.EncryptBlock(kFour, 0), zero);
    EXPECT_EQ(des.EncryptBlock(kFour, -5), zero);
    // Units beyond the count are taken as zero, so one unit with count 1 equals the same unit
    // followed by three zero units.
    EXPECT_EQ(des.EncryptBlock(u"\u1234", 1),
              des.EncryptBlock(std::u16string(u"\u1234") + std::u16string(3, u'\0'), 4));
    EXPECT_EQ(des.EncryptBlock(kFour, 2),
              des.EncryptBlock(std::u16string(u"\u1234\u5678") + std::u16string(2, u'\0'), 4));
    EXPECT_EQ(des.DecryptBlock(u"\u1234", 1),
              des.DecryptBlock(std::u16string(u"\u1234") + std::u16string(3, u'\0'), 4));
}

TEST(TDes, CountBeyondTheTextReadsOnlyWhatIsThere) {
    TDes des(u"k");
    EXPECT_EQ(des.EncryptBlock(u"\u0102", 4), des.EncryptBlock(u"\u0102", 1));
    // A block holds four units whatever the count says: with count 9 the fifth unit, 090A, must
    // not affect the result.
    EXPECT_EQ(des.EncryptBlock(u"\u0102\u0304\u0506\u0708\u090a", 9), des.EncryptBlock(u"\u0102\u0304\u0506\u0708", 4));
}

TEST(TDes, RandomRoundTripsIndependentOfHistory) {
    std::mt19937 rng(46);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    // Deliberately not valid UTF-16: a lone surrogate, a zero unit in the middle and FFFF. Key
    // texts are plain 16-bit units, and a zero does not end them.
    const std::u16string key = {0xD800, 0x0000, u'k', u'e', u'y', 0xFFFF};
    // Two objects with one key: shared handles every block in both directions, while fresh
    // encrypts only one block in 97. If a call left something behind that changed later answers,
    // the two would drift apart.
    TDes shared(key);
    TDes fresh(key);
    for (int i = 0; i < 2000; ++i) {
        std::u16string block;
        for (int u = 0; u < 4; ++u) block += static_cast<char16_t>(unit(rng));
        const auto c = shared.EncryptBlock(block, 4);
        ASSERT_EQ(c.size(), 4u);
        ASSERT_EQ(shared.DecryptBlock(c, 4), block) << UnitsHex(block);
        // The other order as well: every 64-bit value is a valid cipher block, so decrypting first
        // and then encrypting must also give the block back.
        ASSERT_EQ(shared.EncryptBlock(shared.DecryptBlock(block, 4), 4), block) << UnitsHex(block);
        if (i % 97 == 0) {
            ASSERT_EQ(fresh.EncryptBlock(block, 4), c) << "depends on earlier calls";
        }
    }
}

// An object made with SameKey answers as one made from the key text, holds the very schedule
// of the object it was made from, keeps it when that object is gone, and has fields of its own.
TEST(TDes, SameKeySharesTheScheduleAndAnswersAsTheKeyText) {
    const std::u16string key = u"s4me-k3y";
    TDes fromText(key);
    auto first = std::make_unique<TDes>(key);
    TDes copy(*first, SameKey{});
    // Addresses are compared, not contents: an equal copy of the schedule would not satisfy this.
    EXPECT_EQ(&TDesInspector::SubKey(copy), &TDesInspector::SubKey(*first)) << "one schedule";
    EXPECT_NE(&TDesInspector::RoundKey(copy), &TDesInspector::RoundKey(*first)) << "fields of its own";
    const std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    const std::u16string expected = fromText.EncryptBlock(block, 4);
    EXPECT_EQ(first->EncryptBlock(block, 4), expected);
    // Destroys the source object before the copy is used for the first time, so the copy must keep
    // the schedule alive by itself.
    first.reset();
    EXPECT_EQ(copy.EncryptBlock(block, 4), expected) << "the schedule outlives the object it came from";
    EXPECT_EQ(copy.DecryptBlock(expected, 4), block);
}

TEST(TDes, RoundKeyHoldsTheLastRoundsKey) {
    TDes des(u"abcdefgh");
    // Sized by the constructor (so that a block never allocates), all zeros until a round fills it.
    EXPECT_EQ(TDesInspector::RoundKey(des).size(), 48u);
    EXPECT_TRUE(std::all_of(TDesInspector::RoundKey(des).begin(), TDesInspector::RoundKey(des).end(),
                            [](std::uint8_t b) { return b == 0; }));
    // The result is not needed; the call is made for the state it leaves. Encryption uses the
    // round keys from K1 to K16 and so ends with keys[15], while decryption runs them backwards
    // and ends with keys[0].
    des.EncryptBlock(u"abcd", 4);
    const auto& keys = TSubKeyInspector::RoundKeys(TDesInspector::SubKey(des));
    // The form of std::equal with both ends given also fails when the lengths differ.
    EXPECT_TRUE(std::equal(keys[15].begin(), keys[15].end(), TDesInspector::RoundKey(des).begin(),
                           TDesInspector::RoundKey(des).end()));
    des.DecryptBlock(u"abcd", 4);
    EXPECT_TRUE(std::equal(keys[0].begin(), keys[0].end(), TDesInspector::RoundKey(des).begin(),
                           TDesInspector::RoundKey(des).end()));
    EXPECT_EQ(TDesInspector::OutputText(des).size(), 4u);
}

TEST(TDes, WeakKeyEncryptsTwiceToIdentity) {
    // These are the four weak keys of DES. Each makes all sixteen round keys equal, so running
    // them backwards changes nothing, and encryption is its own inverse.
    for (const char* weak : {"0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E"}) {
        TDes des(KeyTextFromBytes(FromHex(weak)));
        const std::u16string block = u"\u0123\u4567\u89ab\ucdef";
        EXPECT_EQ(des.EncryptBlock(des.EncryptBlock(block, 4), 4), block) << weak;
    }
}

TEST(TDesSteps, InitialPermutationMovesEachBitWhereIPSays) {
    TDes des(u"");
    for (std::size_t bit = 0; bit < 64; ++bit) {
        auto& in = TDesInspector::InputBits(des);
        // The array is the object's own field and still holds the previous bit, so it is cleared
        // on every pass.
        in.fill(0);
        in[bit] = 1;
        TDesInspector::InitialPermutation(des);
        const auto& out = TDesInspector::PermutedBits(des);
        // The table counts input bits from 1. Its first entry is 58, so output 0 must be set only
        // when bit is 57. Checking all 64 outputs also catches a bit that lands in a second place.
        for (std::size_t i = 0; i < 64; ++i)
            ASSERT_EQ(out[i], IP[i] == bit + 1 ? 1 : 0) << "input bit " << bit + 1 << " output " << i + 1;
    }
}

}  // namespace
}  // namespace vexo::des
