// Every kernel of the block transform that this processor can run, step by step and block by
// block: each must give exactly what the printed tables give, whichever instruction set it uses.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "des/des.h"
#include "des/des_kernels.h"
#include "des/des_probe.h"
#include "des/des_tables.h"
#include "des_ecb_vectors.h"
#include "support/test_util.h"

namespace vexo::des {

// Found by argument-dependent lookup, so beside the type.
void PrintTo(const TDesKernelProbe::NamedKernel& k, std::ostream* os) { *os << k.name; }

namespace {

using kernel::KernelId;
using Probe = TDesKernelProbe;
using Steps = Probe::Steps;

using KernelCase = Probe::NamedKernel;

constexpr const auto& kKernels = Probe::Kernels;

class KernelTest : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        if (!kernel::Supports(GetParam().id)) GTEST_SKIP() << GetParam().name << " is not available on this processor";
    }
    KernelId Id() const { return GetParam().id; }
};

std::string Bits(const std::uint8_t* bits, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + bits[i]);
    return s;
}

// --- whole blocks ----------------------------------------------------------------------------

// Source: tests/data/des-ecb.tsv (FIPS 46-3 worked example, the variable-plaintext and
// variable-key tables, random blocks), columns set, key, plaintext, ciphertext.
TEST_P(KernelTest, PublishedVectorsEncryptAndDecrypt) {
    for (const auto& row : test::ReadVectors(kDesEcbVectors)) {
        TDes des(test::KeyTextFromBytes(test::FromHex(row["key"])));
        const auto plain = test::BlockTextFromBytes(test::FromHex(row["plaintext"]));
        const auto cipher = test::BlockTextFromBytes(test::FromHex(row["ciphertext"]));
        EXPECT_EQ(test::UnitsHex(Probe::EncryptBlock(des, Id(), plain, 4)), row["ciphertext"])
            << row["set"] << " key " << row["key"];
        EXPECT_EQ(test::UnitsHex(Probe::DecryptBlock(des, Id(), cipher, 4)), row["plaintext"])
            << row["set"] << " key " << row["key"];
    }
}

TEST_P(KernelTest, WorkedExample) {
    // FIPS 46-3 worked example: key 133457799BBCDFF1, plaintext 0123456789ABCDEF.
    TDes des(test::KeyTextFromBytes(test::FromHex("133457799BBCDFF1")));
    EXPECT_EQ(test::UnitsHex(Probe::EncryptBlock(des, Id(), {0x0123, 0x4567, 0x89AB, 0xCDEF}, 4)), "85E813540F0AB405");
    EXPECT_EQ(test::UnitsHex(Probe::DecryptBlock(des, Id(), {0x85E8, 0x1354, 0x0F0A, 0xB405}, 4)), "0123456789ABCDEF");
}

// Random key texts and blocks: each kernel against the portable one, and decryption undoing
// encryption.
TEST_P(KernelTest, AgreesWithThePortableKernel) {
    std::mt19937 rng(4613);
    std::uniform_int_distribution<int> unit(0, 0xFFFF), length(0, 10);
    for (int trial = 0; trial < 300; ++trial) {
        std::u16string key;
        for (int i = length(rng); i > 0; --i) key += static_cast<char16_t>(unit(rng));
        TDes des(key);
        TDes reference(key);
        std::u16string block;
        for (int u = 0; u < 4; ++u) block += static_cast<char16_t>(unit(rng));
        const auto cipher = Probe::EncryptBlock(des, Id(), block, 4);
        ASSERT_EQ(test::UnitsHex(cipher), test::UnitsHex(Probe::EncryptBlock(reference, KernelId::Portable, block, 4)));
        ASSERT_EQ(test::UnitsHex(Probe::DecryptBlock(des, Id(), cipher, 4)), test::UnitsHex(block));
    }
}

TEST_P(KernelTest, LastRoundKeyStaysInRoundKey) {
    // K16 and K1 of the worked example key 133457799BBCDFF1.
    const std::string k16 = "110010110011110110001011000011100001011111110101";
    const std::string k1 = "000110110000001011101111111111000111000001110010";
    TDes des(test::KeyTextFromBytes(test::FromHex("133457799BBCDFF1")));
    Probe::EncryptBlock(des, Id(), u"abcd", 4);
    EXPECT_EQ(Bits(Probe::RoundKey(des).data(), Probe::RoundKey(des).size()), k16);
    Probe::DecryptBlock(des, Id(), u"abcd", 4);
    EXPECT_EQ(Bits(Probe::RoundKey(des).data(), Probe::RoundKey(des).size()), k1);
}

// Several objects at once, each with a key text of its own, in groups of every size around the
// kernel's lanes, given one block each or several turns of blocks (text j to object j mod size):
// every answer, and every field afterwards, as if each object had run its calls alone, in order.
TEST_P(KernelTest, BlocksInLockstepEqualBlocksOneByOne) {
    std::mt19937 rng(2207);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    const std::size_t lanes = Probe::BlocksAtOnce(Id());
    ASSERT_GE(lanes, 1u);
    for (const std::size_t size : {std::size_t{1}, lanes, lanes + 1, 2 * lanes + 1})
        for (const std::size_t turns : {std::size_t{1}, std::size_t{3}}) {
            for (const bool decrypt : {false, true}) {
                std::vector<std::unique_ptr<TDes>> group, alone;
                std::vector<TDes*> pointers;
                std::vector<std::u16string> texts, results(size * turns);
                for (std::size_t i = 0; i < size; ++i) {
                    std::u16string key;
                    for (int u = 0; u < 8; ++u) key += static_cast<char16_t>(unit(rng));
                    group.push_back(std::make_unique<TDes>(key));
                    alone.push_back(std::make_unique<TDes>(key));
                    pointers.push_back(group.back().get());
                }
                for (std::size_t j = 0; j < size * turns; ++j) {
                    std::u16string text;
                    for (int u = 0; u < 4; ++u) text += static_cast<char16_t>(unit(rng));
                    texts.push_back(text);
                }
                if (decrypt)
                    Probe::DecryptBlocks(pointers, Id(), texts, 4, results);
                else
                    Probe::EncryptBlocks(pointers, Id(), texts, 4, results);
                const auto what = "group of " + std::to_string(size) + ", " + std::to_string(turns) + " turns" +
                                  (decrypt ? ", decrypt" : ", encrypt");
                for (std::size_t j = 0; j < size * turns; ++j) {
                    TDes& a = *alone[j % size];
                    const auto expected =
                        decrypt ? Probe::DecryptBlock(a, Id(), texts[j], 4) : Probe::EncryptBlock(a, Id(), texts[j], 4);
                    ASSERT_EQ(test::UnitsHex(results[j]), test::UnitsHex(expected)) << what << ", block " << j;
                }
                for (std::size_t i = 0; i < size; ++i) {
                    TDes& g = *group[i];
                    TDes& a = *alone[i];
                    const auto where = what + ", object " + std::to_string(i);
                    EXPECT_EQ(Probe::OutputText(g), Probe::OutputText(a)) << where;
                    EXPECT_EQ(Probe::InputBits(g), Probe::InputBits(a)) << where;
                    EXPECT_EQ(Probe::PermutedBits(g), Probe::PermutedBits(a)) << where;
                    EXPECT_EQ(Probe::OutputBits(g), Probe::OutputBits(a)) << where;
                    EXPECT_EQ(Probe::L(g), Probe::L(a)) << where;
                    EXPECT_EQ(Probe::R(g), Probe::R(a)) << where;
                    EXPECT_EQ(Probe::PreviousL(g), Probe::PreviousL(a)) << where;
                    EXPECT_EQ(Probe::ExpandedBits(g), Probe::ExpandedBits(a)) << where;
                    EXPECT_EQ(Probe::SBoxBits(g), Probe::SBoxBits(a)) << where;
                    EXPECT_EQ(Probe::RoundKey(g), Probe::RoundKey(a)) << where;
                }
            }
        }
}

// --- the permutations, one input bit at a time -------------------------------------------------

// The bytes of one bit-array field, through its probe accessor.
template <auto Field>
std::uint8_t* FieldBytes(TDes& d) {
    return Field(d).data();
}

struct PermutationCase {
    const char* name;
    void (*run)(TDes&, KernelId);    // the step
    std::uint8_t* (*input)(TDes&);   // the field it reads
    std::uint8_t* (*output)(TDes&);  // the field it writes
    const std::uint8_t* table;       // as printed, 1-based
    std::size_t size;                // output elements
    std::size_t from;                // input elements
};
void PrintTo(const PermutationCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const PermutationCase kPermutations[] = {
    {.name = "IP", .run = &Probe::Run<Steps::InitialPermutation>, .input = &FieldBytes<&Probe::InputBits>,
     .output = &FieldBytes<&Probe::PermutedBits>, .table = IP.data(), .size = 64, .from = 64},
    {.name = "IPInverse", .run = &Probe::Run<Steps::FinalPermutation>, .input = &FieldBytes<&Probe::PermutedBits>,
     .output = &FieldBytes<&Probe::OutputBits>, .table = IPInverse.data(), .size = 64, .from = 64},
    {.name = "E", .run = &Probe::Run<Steps::Expand>, .input = &FieldBytes<&Probe::R>,
     .output = &FieldBytes<&Probe::ExpandedBits>, .table = E.data(), .size = 48, .from = 32},
    {.name = "P", .run = &Probe::Run<Steps::Permute>, .input = &FieldBytes<&Probe::SBoxBits>,
     .output = &FieldBytes<&Probe::R>, .table = P.data(), .size = 32, .from = 32},
};
// clang-format on

class PermutationTest : public ::testing::TestWithParam<std::tuple<KernelCase, PermutationCase>> {};

TEST_P(PermutationTest, MovesEachBitWhereTheTableSays) {
    const auto& [k, perm] = GetParam();
    if (!kernel::Supports(k.id)) GTEST_SKIP() << k.name << " is not available on this processor";
    TDes des(u"");
    for (std::size_t bit = 0; bit < perm.from; ++bit) {
        std::uint8_t* in = perm.input(des);
        std::fill(in, in + perm.from, std::uint8_t{0});
        in[bit] = 1;
        perm.run(des, k.id);
        const std::uint8_t* out = perm.output(des);
        for (std::size_t i = 0; i < perm.size; ++i)
            ASSERT_EQ(out[i], perm.table[i] == bit + 1 ? 1 : 0)
                << perm.name << " input bit " << bit + 1 << " output " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, PermutationTest,
                         ::testing::Combine(::testing::ValuesIn(kKernels), ::testing::ValuesIn(kPermutations)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

// --- the S-boxes -------------------------------------------------------------------------------

TEST_P(KernelTest, SubstituteLooksUpEveryBoxAtEveryInput) {
    TDes des(u"");
    auto& expanded = Probe::ExpandedBits(des);
    for (unsigned v = 0; v < 64; ++v) {
        // Box b gets the six bits of (v + 9b) mod 64, x1 the most significant, so that all eight
        // boxes see all 64 inputs in different combinations.
        for (std::size_t b = 0; b < 8; ++b)
            for (std::size_t k = 0; k < 6; ++k)
                expanded[6 * b + k] = static_cast<std::uint8_t>(((v + 9 * b) % 64) >> (5 - k) & 1);
        Probe::Run<Steps::Substitute>(des, Id());
        for (std::size_t b = 0; b < 8; ++b) {
            const std::uint8_t* x = &expanded[6 * b];
            const unsigned row = 2u * x[0] + x[5], column = 8u * x[1] + 4u * x[2] + 2u * x[3] + x[4];
            const unsigned value = SBoxTable[64 * b + 16 * row + column];
            for (std::size_t j = 0; j < 4; ++j)
                ASSERT_EQ(Probe::SBoxBits(des)[4 * b + j], value >> (3 - j) & 1)
                    << "box " << b + 1 << " input " << (v + 9 * b) % 64 << " bit " << j;
        }
    }
}

// --- text and bits -----------------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::u16string text;
    std::int32_t count;
    const char* bits;  // the 64 InputBits, element 1 first
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const TextCase kTexts[] = {
    {.name = "FourUnits", .text = {0x8001, 0x0123, 0xFFFF, 0x4000}, .count = 4,
     .bits = "1000000000000001" "0000000100100011" "1111111111111111" "0100000000000000"},
    {.name = "CountTwoZeroesTheRest", .text = {0x8001, 0x0123, 0xFFFF, 0x4000}, .count = 2,
     .bits = "1000000000000001" "0000000100100011" "0000000000000000" "0000000000000000"},
    {.name = "CountBeyondTheText", .text = {0xA5C3}, .count = 4,
     .bits = "1010010111000011" "0000000000000000" "0000000000000000" "0000000000000000"},
    {.name = "CountZero", .text = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, .count = 0,
     .bits = "0000000000000000" "0000000000000000" "0000000000000000" "0000000000000000"},
    {.name = "NegativeCount", .text = {0xFFFF}, .count = -3,
     .bits = "0000000000000000" "0000000000000000" "0000000000000000" "0000000000000000"},
};
// clang-format on

class TextTest : public ::testing::TestWithParam<std::tuple<KernelCase, TextCase>> {};

TEST_P(TextTest, TextToBitsReadsUnitsMostSignificantBitFirst) {
    const auto& [k, c] = GetParam();
    if (!kernel::Supports(k.id)) GTEST_SKIP() << k.name << " is not available on this processor";
    TDes des(u"");
    Probe::InputBits(des).fill(1);  // whatever was there before is cleared
    Probe::InputText(des) = c.text;
    Probe::UnitCount(des) = c.count;
    Probe::Run<Steps::TextToBits>(des, k.id);
    EXPECT_EQ(Bits(Probe::InputBits(des).data(), 64), c.bits) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, TextTest,
                         ::testing::Combine(::testing::ValuesIn(kKernels), ::testing::ValuesIn(kTexts)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

TEST_P(KernelTest, BitsToTextReadsEachBitIntoItsUnit) {
    TDes des(u"");
    for (std::size_t bit = 0; bit < 64; ++bit) {
        Probe::OutputBits(des).fill(0);
        Probe::OutputBits(des)[bit] = 1;
        Probe::Run<Steps::BitsToText>(des, Id());
        const auto& text = Probe::OutputText(des);
        ASSERT_EQ(text.size(), 4u);
        for (std::size_t u = 0; u < 4; ++u)
            ASSERT_EQ(static_cast<unsigned>(text[u]), bit / 16 == u ? 0x8000u >> (bit % 16) : 0u) << "bit " << bit + 1;
    }
}

// --- the choice ------------------------------------------------------------------------------

// The order measured for each ABI (des_kernels.cpp): in 64-bit code AVX-512 first, then SSSE3
// (shorter code than AVX2's in a loop of several blocks); in 32-bit code, where AVX-512 has
// eight registers too, SSSE3 first. The best kernel is the first of these the processor has.
TEST(KernelChoice, BestIsTheFirstAvailableOfTheMeasuredOrder) {
#if defined(__x86_64__)
    const std::vector<KernelId> order = {KernelId::Avx512, KernelId::Ssse3, KernelId::Avx2};
#elif defined(__i386__)
    const std::vector<KernelId> order = {KernelId::Ssse3, KernelId::Avx2, KernelId::Avx512};
#else
    const std::vector<KernelId> order = {KernelId::Portable};
#endif
    const auto fastest = kernel::FastestFirst();
    EXPECT_EQ(std::vector<KernelId>(fastest.begin(), fastest.end()), order);
    EXPECT_TRUE(kernel::Supports(kernel::BestKernel));
    EXPECT_TRUE(kernel::Supports(KernelId::Portable));
    KernelId expected = KernelId::Portable;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (kernel::Supports(*it)) expected = *it;
    EXPECT_EQ(static_cast<int>(kernel::BestKernel), static_cast<int>(expected));
}

#if defined(__x86_64__) || defined(__i386__)
// The kernels' own reading of cpuid and XCR0 against the compiler runtime's, so that no kernel
// is skipped above on a processor that has it, and none is chosen where the processor or the
// operating system lacks what it needs.
TEST(KernelChoice, SupportAgreesWithTheCompilerRuntime) {
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("ssse3"), avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    EXPECT_EQ(kernel::Supports(KernelId::Ssse3), ssse3);
    EXPECT_EQ(kernel::Supports(KernelId::Avx2), avx2 && ssse3);
    EXPECT_EQ(kernel::Supports(KernelId::Avx512), avx512 && avx2 && ssse3);
}
#endif

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, ::testing::ValuesIn(kKernels),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo::des
