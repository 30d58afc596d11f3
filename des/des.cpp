#include "des/des.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "des/des_kernels.h"
#include "des/des_probe.h"
#include "des/des_steps.h"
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

// Wipes key material; file-local, as des/ is the lowest layer and includes nothing of ours.
void Wipe(void* p, std::size_t n) noexcept {
    std::memset(p, 0, n);
    // The memory counts as read after this point, so the optimiser cannot drop the zeroing as a
    // store to an object about to die.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace

// see des.h
std::u16string PadText(const std::u16string& Text, const std::u16string& Fill, std::int32_t Width, bool PadRight) {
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
    Wipe(KeyBits.data(), KeyBits.size());
    Wipe(C.data(), C.size());
    Wipe(D.data(), D.size());
    Wipe(RoundKeys.data(), sizeof RoundKeys);
    Wipe(RoundKeyBuffer.data(), RoundKeyBuffer.size());
}

TDes::TDes(std::u16string keyText) : SubKey(std::make_unique<TSubKey>(keyText)), KeyText(std::move(keyText)) {}

TDes::~TDes() {
    if (!RoundKey.empty()) Wipe(RoundKey.data(), RoundKey.size());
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

// --- one block -------------------------------------------------------------------------------

template <class K>
[[gnu::always_inline]] inline std::u16string TDesSteps::RunSteps(TDes& des, const std::u16string& Text,
                                                                 std::int32_t Count, bool decrypt) {
    // InputText := Text. After the first call InputText has four units already, and so has a
    // block text: then this copies eight bytes into the storage that InputText keeps.
    if (Text.size() == 4 && des.InputText.size() == 4)
        std::copy_n(Text.data(), 4, des.InputText.data());
    else
        des.InputText = Text;
    des.UnitCount = Count;
    const auto permuted = InitialPermutation::Run<K>(des, TextToBits::Run<K>(des));
    auto l = K::template Half<0>(permuted);  // L := PermutedBits 1 to 32
    auto r = K::template Half<1>(permuted);  // R := PermutedBits 33 to 64
    K::Store(des.L.data(), l);
    K::Store(des.R.data(), r);
    // Encryption and decryption differ only here: K1..K16 or K16..K1.
    const BitArray<48>* roundKey = decrypt ? &des.SubKey->RoundKeys[15] : &des.SubKey->RoundKeys[0];
    const std::ptrdiff_t nextKey = decrypt ? -1 : 1;
#pragma GCC unroll 16
    for (std::size_t n = 0; n < 16; ++n, roundKey += nextKey) {
        const auto previousL = l;  // PreviousL := L; then L := R
        K::Store(des.PreviousL.data(), previousL);
        l = r;
        K::Store(des.L.data(), l);
        auto expanded = Expand::Run<K>(des, r);
        const auto key = LoadRoundKey::Run<K>(des, *roundKey, n > 0);
        expanded = XorBits<K>(des.ExpandedBits, expanded, key);
        r = Permute::Run<K>(des, Substitute::Run<K>(des, expanded));
        r = XorBits<K>(des.R, r, previousL);
    }
    // The halves change places once, after the last round.
    const auto swapped = K::Join(r, l);
    K::Store(des.PermutedBits.data(), swapped);
    BitsToText::Run<K>(des, FinalPermutation::Run<K>(des, swapped));
    // A copy of OutputText, which always has four units.
    return std::u16string(des.OutputText.data(), 4);
}

// flatten: every step, kernel function and vector operation of the block is inlined here (the
// kernel functions carry their own instruction set, which only a caller built for it may
// inline), so that the compiler sees the whole block at once.
template <class Kernel>
[[gnu::flatten]] std::u16string TDesSteps::Transform(TDes& des, const std::u16string& Text, std::int32_t Count,
                                                     bool decrypt) {
    return RunSteps<Kernel>(des, Text, Count, decrypt);
}

#if defined(__x86_64__) || defined(__i386__)
template <>
[[gnu::target("ssse3"), gnu::flatten]] std::u16string TDesSteps::Transform<kernel::Ssse3>(TDes& des,
                                                                                          const std::u16string& Text,
                                                                                          std::int32_t Count,
                                                                                          bool decrypt) {
    return RunSteps<kernel::Ssse3>(des, Text, Count, decrypt);
}
template <>
[[gnu::target("avx2"), gnu::flatten]] std::u16string TDesSteps::Transform<kernel::Avx2>(TDes& des,
                                                                                        const std::u16string& Text,
                                                                                        std::int32_t Count,
                                                                                        bool decrypt) {
    return RunSteps<kernel::Avx2>(des, Text, Count, decrypt);
}
template <>
[[gnu::target("avx512f,avx512vl,avx512bw"), gnu::flatten]] std::u16string TDesSteps::Transform<kernel::Avx512>(
    TDes& des, const std::u16string& Text, std::int32_t Count, bool decrypt) {
    return RunSteps<kernel::Avx512>(des, Text, Count, decrypt);
}
#endif

std::u16string TDes::EncryptBlock(const std::u16string& Text, std::int32_t Count) {
    return OnBestKernel([&](auto k) { return TDesSteps::Transform<decltype(k)>(*this, Text, Count, false); });
}

std::u16string TDes::DecryptBlock(const std::u16string& Text, std::int32_t Count) {
    return OnBestKernel([&](auto k) { return TDesSteps::Transform<decltype(k)>(*this, Text, Count, true); });
}

// --- test access (des_probe.h) -----------------------------------------------------------------

std::u16string TDesKernelProbe::EncryptBlock(TDes& des, KernelId id, const std::u16string& text, std::int32_t count) {
    return OnKernel(id, [&](auto k) { return TDesSteps::Transform<decltype(k)>(des, text, count, false); });
}

std::u16string TDesKernelProbe::DecryptBlock(TDes& des, KernelId id, const std::u16string& text, std::int32_t count) {
    return OnKernel(id, [&](auto k) { return TDesSteps::Transform<decltype(k)>(des, text, count, true); });
}

namespace {

// Runs the step at position index of the list: body(std::type_identity<Step>{}).
template <class... Steps, class Body>
void OnStep(StepList<Steps...>, std::size_t index, Body&& body) {
    std::size_t i = 0;
    static_cast<void>(((i++ == index ? (body(std::type_identity<Steps>{}), true) : false) || ...));
}

}  // namespace

void TDesKernelProbe::RunStep(TDes& des, KernelId id, std::size_t step) {
    OnKernel(id, [&](auto k) {
        using K = decltype(k);
        OnStep(TDesSteps::Probed{}, step, [&](auto s) {
            using Step = typename decltype(s)::type;
            // The step's input, if it has one, is the field it reads.
            if constexpr (requires { Step::In; })
                Step::template Run<K>(des, K::template Load<TDesSteps::SizeOf<Step::In>>((des.*Step::In).data()));
            else
                Step::template Run<K>(des);
        });
    });
}

}  // namespace vexo::des
