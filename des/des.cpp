#include "des/des.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "des/des_tables.h"

namespace vexo::des {

namespace {

// out[i] := in[table[i] - 1]: the one helper behind IP, IP^-1, E, P, PC-1 and PC-2.
template <std::size_t N, std::size_t M, class In>
void PermuteBits(std::array<std::uint8_t, N>& out, const In& in,
                 const std::array<std::uint8_t, M>& table, std::size_t first = 0) {
    static_assert(M <= N);
    for (std::size_t i = 0; i < M; ++i) out[first + i] = in[Zero(table[i])];
}

// One left rotation by one position: element 1 goes to position 28, the others move forward.
void RotateLeft(BitArray<28>& half) { std::rotate(half.begin(), half.begin() + 1, half.end()); }

}  // namespace

void SecureZero(void* p, std::size_t n) noexcept {
    auto* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

// see des.h
std::u16string PadText(const std::u16string& Text, const std::u16string& Fill, std::int32_t Width,
                       bool PadRight) {
    std::u16string result = Text;
    const std::u16string fill = Fill.empty() ? std::u16string(u" ") : Fill;
    const std::size_t width = Width > 0 ? static_cast<std::size_t>(Width) : 0;
    if (width < result.size()) result.resize(width);
    if (result.size() < width) {
        // Whole fills only: the count is rounded up, so a long fill can overshoot the width.
        const std::size_t fills = (width - result.size() + fill.size() - 1) / fill.size();
        std::u16string padding;
        padding.reserve(fills * fill.size());
        for (std::size_t i = 0; i < fills; ++i) padding += fill;
        result = PadRight ? result + padding : padding + result;
    }
    return result;
}

TSubKey::TSubKey(std::u16string keyText) : KeyText(std::move(keyText)) {
    PaddedKeyText = PadText(KeyText, u"?", 8, true);
    // Low byte of each unit, most significant bit first; high bytes are ignored.
    for (std::size_t j = 0; j < 8; ++j) {
        const auto byte = static_cast<std::uint8_t>(PaddedKeyText[j] & 0xFFu);
        for (std::size_t b = 0; b < 8; ++b)
            KeyBits[8 * j + b] = static_cast<std::uint8_t>((byte >> (7 - b)) & 1u);
    }
    // PC-1: its first 28 entries select C, the last 28 select D.
    for (std::size_t i = 0; i < 28; ++i) {
        C[i] = KeyBits[Zero(PC1[i])];
        D[i] = KeyBits[Zero(PC1[28 + i])];
    }
    for (std::size_t n = 0; n < 16; ++n) {
        for (unsigned s = 0; s < ShiftSchedule[n]; ++s) {
            RotateLeft(C);
            RotateLeft(D);
        }
        // PC-2 numbers C as bits 1..28 and D as bits 29..56.
        for (std::size_t i = 0; i < 48; ++i) {
            const std::size_t k = Zero(PC2[i]);
            RoundKeyBuffer[i] = k < 28 ? C[k] : D[k - 28];
        }
        RoundKeys[n] = RoundKeyBuffer;
    }
}

TSubKey::~TSubKey() {
    SecureZero(KeyBits.data(), KeyBits.size());
    SecureZero(C.data(), C.size());
    SecureZero(D.data(), D.size());
    SecureZero(RoundKeys.data(), sizeof RoundKeys);
    SecureZero(RoundKeyBuffer.data(), RoundKeyBuffer.size());
}

TDes::TDes(std::u16string keyText) : SubKey(std::make_unique<TSubKey>(keyText)), KeyText(std::move(keyText)) {}

TDes::~TDes() {
    if (!RoundKey.empty()) SecureZero(RoundKey.data(), RoundKey.size());
}

std::u16string TDes::EncryptBlock(const std::u16string& Text, std::int32_t Count) {
    return Transform(Text, Count, false);
}

std::u16string TDes::DecryptBlock(const std::u16string& Text, std::int32_t Count) {
    return Transform(Text, Count, true);
}

std::u16string TDes::Transform(const std::u16string& Text, std::int32_t Count, bool decrypt) {
    InputText = Text;
    UnitCount = Count;
    TextToBits();
    InitialPermutation();
    std::copy_n(PermutedBits.begin(), 32, L.begin());
    std::copy_n(PermutedBits.begin() + 32, 32, R.begin());
    for (std::size_t n = 0; n < 16; ++n) {
        PreviousL = L;
        L = R;
        Expand();
        // Encryption and decryption differ only here: K1..K16 or K16..K1.
        LoadRoundKey(SubKey->RoundKeys[decrypt ? 15 - n : n]);
        XorBits(ExpandedBits, RoundKey);
        Substitute();
        Permute();
        XorBits(R, PreviousL);
    }
    // The halves change places once, after the last round.
    std::copy(R.begin(), R.end(), PermutedBits.begin());
    std::copy(L.begin(), L.end(), PermutedBits.begin() + 32);
    FinalPermutation();
    BitsToText();
    return OutputText;
}

void TDes::TextToBits() {
    InputBits.fill(0);
    // Never read past the text or past the 64 bits of the block, whatever the count says.
    const std::int32_t units =
        std::min<std::int32_t>({UnitCount, static_cast<std::int32_t>(std::min<std::size_t>(InputText.size(), 4)), 4});
    for (std::int32_t u = 0; u < units; ++u) {
        const unsigned unit = InputText[static_cast<std::size_t>(u)];
        for (unsigned b = 0; b < 16; ++b)
            InputBits[16 * static_cast<std::size_t>(u) + b] = static_cast<std::uint8_t>((unit >> (15 - b)) & 1u);
    }
}

void TDes::InitialPermutation() { PermuteBits(PermutedBits, InputBits, IP); }

void TDes::Expand() { PermuteBits(ExpandedBits, R, E); }

void TDes::LoadRoundKey(const BitArray<48>& roundKey) {
    RoundKey.clear();  // keeps its capacity: no allocation after the first round
    RoundKey.resize(roundKey.size());
    std::copy(roundKey.begin(), roundKey.end(), RoundKey.begin());
}

template <std::size_t N, class Source>
void TDes::XorBits(BitArray<N>& target, const Source& source) {
    for (std::size_t i = 0; i < N; ++i) target[i] = static_cast<std::uint8_t>(target[i] ^ source[i]);
}

void TDes::Substitute() {
    for (std::size_t b = 0; b < 8; ++b) {
        const std::uint8_t* x = &ExpandedBits[6 * b];
        // Row from the outer bits x1 and x6, column from the middle four x2..x5.
        const unsigned row = 2u * x[0] + x[5];
        const unsigned column = 8u * x[1] + 4u * x[2] + 2u * x[3] + x[4];
        const std::uint8_t v = SBoxTable[64 * b + 16 * row + column];
        std::copy_n(NibbleBits[v].begin(), 4, SBoxBits.begin() + 4 * static_cast<std::ptrdiff_t>(b));
    }
}

void TDes::Permute() { PermuteBits(R, SBoxBits, P); }

void TDes::FinalPermutation() { PermuteBits(OutputBits, PermutedBits, IPInverse); }

void TDes::BitsToText() {
    OutputText.resize(4);
    for (std::size_t u = 0; u < 4; ++u) {
        unsigned unit = 0;
        for (std::size_t b = 0; b < 16; ++b) unit = (unit << 1) | OutputBits[16 * u + b];
        OutputText[u] = static_cast<char16_t>(unit);
    }
}

}  // namespace vexo::des
