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
void RotateLeft(BitArray<28>& half) {
    BitArray<28> rotated;
    std::memcpy(rotated.data(), half.data() + 1, half.size() - 1);
    rotated.back() = half.front();
    half = rotated;
}

// PC-2 numbers C as bits 1..28 and D as bits 29..56: its entries are indices into C and D side
// by side.
constexpr auto PC2Index = MakeZeroBased(PC2);

}  // namespace

void SecureZero(void* p, std::size_t n) noexcept {
    std::memset(p, 0, n);
    // The memory counts as read after this point, so the optimiser cannot drop the zeroing as a
    // store to an object about to die.
    __asm__ __volatile__("" : : "r"(p) : "memory");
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
    for (std::size_t j = 0; j < 8; ++j)
        std::memcpy(KeyBits.data() + 8 * j, ByteBits[PaddedKeyText[j] & 0xFFu].data(), 8);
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
        std::array<std::uint8_t, 56> cd;
        std::memcpy(cd.data(), C.data(), C.size());
        std::memcpy(cd.data() + C.size(), D.data(), D.size());
#pragma GCC unroll 48
        for (std::size_t i = 0; i < 48; ++i) RoundKeyBuffer[i] = cd[PC2Index[i]];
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
    case kernel::KernelId::Avx512: return body(kernel::Avx512{});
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

// Writes a step's result into its field and hands it on.
template <class K, std::size_t N>
[[gnu::always_inline]] inline TDes::Bits<K, N> TDes::Keep(BitArray<N>& field, const Bits<K, N>& bits) {
    K::Store(field.data(), bits);
    return bits;
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 64> TDes::TextToBits() {
    // Never read past the text or past the 64 bits of the block, whatever the count says; the
    // units not read are zero, so their 16 elements of InputBits come out 0.
    const std::size_t units = UnitCount <= 0 ? 0
                                             : std::min<std::size_t>(
                                                   {static_cast<std::size_t>(UnitCount), InputText.size(), 4});
    if (units == 4) return Keep<K>(InputBits, K::Spread(InputText.data()));
    char16_t unit[4] = {};
    for (std::size_t u = 0; u < units; ++u) unit[u] = InputText[u];
    return Keep<K>(InputBits, K::Spread(unit));
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 64> TDes::InitialPermutation(const Bits<K, 64>& inputBits) {
    return Keep<K>(PermutedBits, K::template Select<IPSelection>(inputBits));
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 48> TDes::Expand(const Bits<K, 32>& r) {
    return Keep<K>(ExpandedBits, K::template Select<ESelection>(r));
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 48> TDes::LoadRoundKey(const BitArray<48>& roundKey, bool sized) {
    // RoundKey is emptied and sized to the round key's length, then the round key is copied in.
    // Once it has that length (from the first round of the first call on), emptying it and
    // growing it back would only write 48 zeros that the copy overwrites at once: the vector
    // keeps its length and capacity, and the copy replaces every element. sized says that the
    // caller knows the length to be right already (rounds 2 to 16 of a call, after round 1 has
    // made it so).
    const auto key = K::template Load<48>(roundKey.data());
    if (!sized && RoundKey.size() != roundKey.size()) {
        RoundKey.clear();
        RoundKey.resize(roundKey.size());
    }
    K::Store(RoundKey.data(), key);
    return key;
}

template <class K, std::size_t N>
[[gnu::always_inline]] inline TDes::Bits<K, N> TDes::XorBits(BitArray<N>& target, const Bits<K, N>& targetBits,
                                                             const Bits<K, N>& source) {
    return Keep<K>(target, K::Xor(targetBits, source));
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 32> TDes::Substitute(const Bits<K, 48>& expandedBits) {
    // Box b reads ExpandedBits 6(b-1)+1 .. 6b: the row from the outer bits x1 and x6, the
    // column from the middle four x2..x5; the kernel's table holds each box by its six bits
    // read as one number and gives the four NibbleBits elements of the value at that row and
    // column.
    return Keep<K>(SBoxBits, K::Substitute(expandedBits));
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 32> TDes::Permute(const Bits<K, 32>& sboxBits) {
    return Keep<K>(R, K::template Select<PSelection>(sboxBits));
}

template <class K>
[[gnu::always_inline]] inline TDes::Bits<K, 64> TDes::FinalPermutation(const Bits<K, 64>& permutedBits) {
    return Keep<K>(OutputBits, K::template Select<IPInverseSelection>(permutedBits));
}

template <class K>
[[gnu::always_inline]] inline void TDes::BitsToText(const Bits<K, 64>& outputBits) {
    OutputText.resize(4);  // all four units, a unit of value 0 included
    K::Pack(outputBits, OutputText.data());
}

void TDes::TextToBits() {
    OnBestKernel([this](auto k) { TextToBits<decltype(k)>(); });
}
void TDes::InitialPermutation() {
    OnBestKernel([this](auto k) {
        using K = decltype(k);
        InitialPermutation<K>(K::template Load<64>(InputBits.data()));
    });
}
void TDes::Expand() {
    OnBestKernel([this](auto k) {
        using K = decltype(k);
        Expand<K>(K::template Load<32>(R.data()));
    });
}
void TDes::LoadRoundKey(const BitArray<48>& roundKey) {
    OnBestKernel([&](auto k) { LoadRoundKey<decltype(k)>(roundKey, false); });
}
void TDes::Substitute() {
    OnBestKernel([this](auto k) {
        using K = decltype(k);
        Substitute<K>(K::template Load<48>(ExpandedBits.data()));
    });
}
void TDes::Permute() {
    OnBestKernel([this](auto k) {
        using K = decltype(k);
        Permute<K>(K::template Load<32>(SBoxBits.data()));
    });
}
void TDes::FinalPermutation() {
    OnBestKernel([this](auto k) {
        using K = decltype(k);
        FinalPermutation<K>(K::template Load<64>(PermutedBits.data()));
    });
}
void TDes::BitsToText() {
    OnBestKernel([this](auto k) {
        using K = decltype(k);
        BitsToText<K>(K::template Load<64>(OutputBits.data()));
    });
}

// --- one block -------------------------------------------------------------------------------

template <class K>
[[gnu::always_inline]] inline std::u16string TDes::RunSteps(const std::u16string& Text, std::int32_t Count,
                                                            bool decrypt) {
    // InputText := Text. After the first call InputText has four units already, and so has a
    // block text: then this copies eight bytes into the storage that InputText keeps.
    if (Text.size() == 4 && InputText.size() == 4)
        std::copy_n(Text.data(), 4, InputText.data());
    else
        InputText = Text;
    UnitCount = Count;
    const auto permuted = InitialPermutation<K>(TextToBits<K>());
    auto l = K::template Half<0>(permuted);  // L := PermutedBits 1 to 32
    auto r = K::template Half<1>(permuted);  // R := PermutedBits 33 to 64
    K::Store(L.data(), l);
    K::Store(R.data(), r);
    // Encryption and decryption differ only here: K1..K16 or K16..K1.
    const BitArray<48>* roundKey = decrypt ? &SubKey->RoundKeys[15] : &SubKey->RoundKeys[0];
    const std::ptrdiff_t nextKey = decrypt ? -1 : 1;
#pragma GCC unroll 16
    for (std::size_t n = 0; n < 16; ++n, roundKey += nextKey) {
        const auto previousL = l;  // PreviousL := L; then L := R
        K::Store(PreviousL.data(), previousL);
        l = r;
        K::Store(L.data(), l);
        auto expanded = Expand<K>(r);
        const auto key = LoadRoundKey<K>(*roundKey, n > 0);
        expanded = XorBits<K>(ExpandedBits, expanded, key);
        r = Permute<K>(Substitute<K>(expanded));
        r = XorBits<K>(R, r, previousL);
    }
    // The halves change places once, after the last round.
    const auto swapped = K::Join(r, l);
    K::Store(PermutedBits.data(), swapped);
    BitsToText<K>(FinalPermutation<K>(swapped));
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
template <>
[[gnu::target("avx512f,avx512vl,avx512bw"), gnu::flatten]] std::u16string TDes::Transform<kernel::Avx512>(
    const std::u16string& Text, std::int32_t Count, bool decrypt) {
    return RunSteps<kernel::Avx512>(Text, Count, decrypt);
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
        case Step::TextToBits: des.TextToBits<K>(); return;
        case Step::InitialPermutation: des.InitialPermutation<K>(K::template Load<64>(des.InputBits.data())); return;
        case Step::Expand: des.Expand<K>(K::template Load<32>(des.R.data())); return;
        case Step::Substitute: des.Substitute<K>(K::template Load<48>(des.ExpandedBits.data())); return;
        case Step::Permute: des.Permute<K>(K::template Load<32>(des.SBoxBits.data())); return;
        case Step::FinalPermutation: des.FinalPermutation<K>(K::template Load<64>(des.PermutedBits.data())); return;
        case Step::BitsToText: des.BitsToText<K>(K::template Load<64>(des.OutputBits.data())); return;
        }
    });
}

}  // namespace vexo::des
