#include "des/des.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "des/des_kernels.h"
#include "des/des_probe.h"
#include "des/des_tables.h"

namespace vexo::des {

namespace {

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

namespace {

// Calls body with an object of the type of the given kernel (Portable where the others do not
// exist).
template <class Body>
decltype(auto) OnKernel(kernel::KernelId id, Body&& body) {
#if defined(__x86_64__) || defined(__i386__)
    switch (id) {
    case kernel::KernelId::Avx2: return body(kernel::Avx2{});
    case kernel::KernelId::Ssse3: return body(kernel::Ssse3{});
    default: break;
    }
#endif
    return body(kernel::Portable{});
}

// The same with the kernel that this processor runs best.
template <class Body>
decltype(auto) OnBestKernel(Body&& body) {
    return OnKernel(kernel::BestKernel, std::forward<Body>(body));
}

}  // namespace

// --- the steps -------------------------------------------------------------------------------

template <class Kernel>
[[gnu::always_inline]] inline void TDes::TextToBits() {
    // Never read past the text or past the 64 bits of the block, whatever the count says; the
    // units not read are zero, so their 16 elements of InputBits come out 0.
    const std::size_t units = UnitCount <= 0 ? 0
                                             : std::min<std::size_t>(
                                                   {static_cast<std::size_t>(UnitCount), InputText.size(), 4});
    std::uint16_t unit[4] = {};
    if (units == 4)
        std::memcpy(unit, InputText.data(), sizeof unit);
    else
        for (std::size_t u = 0; u < units; ++u) unit[u] = InputText[u];
    Kernel::Spread(unit, InputBits.data());
}

template <class Kernel>
[[gnu::always_inline]] inline void TDes::InitialPermutation() {
    Kernel::template Select<IPSelection>(PermutedBits.data(), InputBits.data());
}

template <class Kernel>
[[gnu::always_inline]] inline void TDes::Expand() {
    Kernel::template Select<ESelection>(ExpandedBits.data(), R.data());
}

void TDes::LoadRoundKey(const BitArray<48>& roundKey) {
    // RoundKey is emptied and sized to the round key's length, then the round key is copied in.
    // Once it has that length (from the first round of the first call on), emptying it and
    // growing it back would only write 48 zeros that the copy overwrites at once: the vector
    // keeps its length and capacity, and the copy replaces every element.
    if (RoundKey.size() != roundKey.size()) {
        RoundKey.clear();
        RoundKey.resize(roundKey.size());
    }
    std::memcpy(RoundKey.data(), roundKey.data(), roundKey.size());
}

template <class Kernel, std::size_t N, class Source>
[[gnu::always_inline]] inline void TDes::XorBits(BitArray<N>& target, const Source& source) {
    Kernel::template Xor<N>(target.data(), source.data());
}

template <class Kernel>
[[gnu::always_inline]] inline void TDes::Substitute() {
    // Box b reads ExpandedBits 6(b-1)+1 .. 6b: the row from the outer bits x1 and x6, the
    // column from the middle four x2..x5; SBoxNibbles holds each box by the six bits read as
    // one number and gives the four NibbleBits elements of the value at that row and column.
    Kernel::Substitute(ExpandedBits.data(), SBoxBits.data());
}

template <class Kernel>
[[gnu::always_inline]] inline void TDes::Permute() {
    Kernel::template Select<PSelection>(R.data(), SBoxBits.data());
}

template <class Kernel>
[[gnu::always_inline]] inline void TDes::FinalPermutation() {
    Kernel::template Select<IPInverseSelection>(OutputBits.data(), PermutedBits.data());
}

template <class Kernel>
[[gnu::always_inline]] inline void TDes::BitsToText() {
    std::uint16_t unit[4];
    Kernel::Pack(OutputBits.data(), unit);
    OutputText.resize(4);  // all four units, a unit of value 0 included
    std::copy_n(unit, 4, OutputText.data());
}

void TDes::TextToBits() {
    OnBestKernel([this](auto k) { TextToBits<decltype(k)>(); });
}
void TDes::InitialPermutation() {
    OnBestKernel([this](auto k) { InitialPermutation<decltype(k)>(); });
}
void TDes::Expand() {
    OnBestKernel([this](auto k) { Expand<decltype(k)>(); });
}
void TDes::Substitute() {
    OnBestKernel([this](auto k) { Substitute<decltype(k)>(); });
}
void TDes::Permute() {
    OnBestKernel([this](auto k) { Permute<decltype(k)>(); });
}
void TDes::FinalPermutation() {
    OnBestKernel([this](auto k) { FinalPermutation<decltype(k)>(); });
}
void TDes::BitsToText() {
    OnBestKernel([this](auto k) { BitsToText<decltype(k)>(); });
}

// --- one block -------------------------------------------------------------------------------

template <class Kernel>
[[gnu::always_inline]] inline std::u16string TDes::RunSteps(const std::u16string& Text, std::int32_t Count,
                                                            bool decrypt) {
    // InputText := Text. After the first call InputText has four units already, and so has a
    // block text: then this copies eight bytes into the storage that InputText keeps.
    if (Text.size() == 4 && InputText.size() == 4)
        std::copy_n(Text.data(), 4, InputText.data());
    else
        InputText = Text;
    UnitCount = Count;
    TextToBits<Kernel>();
    InitialPermutation<Kernel>();
    Kernel::template Copy<32>(L.data(), PermutedBits.data());  // L := PermutedBits 1 to 32
    Kernel::template Copy<32>(R.data(), PermutedBits.data() + 32);  // R := PermutedBits 33 to 64
    // Encryption and decryption differ only here: K1..K16 or K16..K1.
    const BitArray<48>* roundKey = decrypt ? &SubKey->RoundKeys[15] : &SubKey->RoundKeys[0];
    const std::ptrdiff_t nextKey = decrypt ? -1 : 1;
    for (std::size_t n = 0; n < 16; ++n, roundKey += nextKey) {
        Kernel::template Copy<32>(PreviousL.data(), L.data());  // PreviousL := L; then L := R
        Kernel::template Copy<32>(L.data(), R.data());
        Expand<Kernel>();
        LoadRoundKey(*roundKey);
        XorBits<Kernel>(ExpandedBits, RoundKey);
        Substitute<Kernel>();
        Permute<Kernel>();
        XorBits<Kernel>(R, PreviousL);
    }
    // The halves change places once, after the last round.
    Kernel::template Copy<32>(PermutedBits.data(), R.data());
    Kernel::template Copy<32>(PermutedBits.data() + 32, L.data());
    FinalPermutation<Kernel>();
    BitsToText<Kernel>();
    // A copy of OutputText, which always has four units.
    return std::u16string(OutputText.data(), 4);
}

// flatten: every step, kernel function and vector operation of the block is inlined here (the
// kernel functions carry their own instruction set, which only a caller built for it may
// inline), so that the compiler sees the whole block at once.
template <class Kernel>
[[gnu::flatten]] std::u16string TDes::Transform(const std::u16string& Text, std::int32_t Count, bool decrypt) {
    return RunSteps<Kernel>(Text, Count, decrypt);
}

#if defined(__x86_64__) || defined(__i386__)
template <>
[[gnu::target("ssse3"), gnu::flatten]] std::u16string TDes::Transform<kernel::Ssse3>(const std::u16string& Text,
                                                                       std::int32_t Count, bool decrypt) {
    return RunSteps<kernel::Ssse3>(Text, Count, decrypt);
}
template <>
[[gnu::target("avx2"), gnu::flatten]] std::u16string TDes::Transform<kernel::Avx2>(const std::u16string& Text, std::int32_t Count,
                                                                     bool decrypt) {
    return RunSteps<kernel::Avx2>(Text, Count, decrypt);
}
#endif

std::u16string TDes::EncryptBlock(const std::u16string& Text, std::int32_t Count) {
    return OnBestKernel([&](auto k) { return Transform<decltype(k)>(Text, Count, false); });
}

std::u16string TDes::DecryptBlock(const std::u16string& Text, std::int32_t Count) {
    return OnBestKernel([&](auto k) { return Transform<decltype(k)>(Text, Count, true); });
}

// --- test access (des_probe.h) -----------------------------------------------------------------

std::u16string TDesKernelProbe::EncryptBlock(TDes& des, KernelId id, const std::u16string& text, std::int32_t count) {
    return OnKernel(id, [&](auto k) { return des.Transform<decltype(k)>(text, count, false); });
}

std::u16string TDesKernelProbe::DecryptBlock(TDes& des, KernelId id, const std::u16string& text, std::int32_t count) {
    return OnKernel(id, [&](auto k) { return des.Transform<decltype(k)>(text, count, true); });
}

void TDesKernelProbe::Run(TDes& des, KernelId id, Step step) {
    OnKernel(id, [&](auto k) {
        using K = decltype(k);
        switch (step) {
        case Step::TextToBits: return des.TextToBits<K>();
        case Step::InitialPermutation: return des.InitialPermutation<K>();
        case Step::Expand: return des.Expand<K>();
        case Step::Substitute: return des.Substitute<K>();
        case Step::Permute: return des.Permute<K>();
        case Step::FinalPermutation: return des.FinalPermutation<K>();
        case Step::BitsToText: return des.BitsToText<K>();
        }
    });
}

}  // namespace vexo::des
