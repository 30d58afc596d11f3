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
    Wipe(KeyText.data(), KeyText.size() * sizeof(char16_t));
    Wipe(PaddedKeyText.data(), PaddedKeyText.size() * sizeof(char16_t));
    Wipe(KeyBits.data(), KeyBits.size());
    Wipe(C.data(), C.size());
    Wipe(D.data(), D.size());
    Wipe(RoundKeys.data(), sizeof RoundKeys);
    Wipe(RoundKeyBuffer.data(), RoundKeyBuffer.size());
}

// RoundKey has the length of a round key from here on: the threads that run a job's blocks then
// never allocate, and each object's round key lies in lines of its own.
TDes::TDes(std::u16string keyText)
    : SubKey(std::make_shared<const TSubKey>(keyText)),
      RoundKey(std::tuple_size_v<BitArray<48>>),
      KeyText(std::move(keyText)) {}

TDes::TDes(const TDes& keyed, SameKey)
    : SubKey(keyed.SubKey), RoundKey(std::tuple_size_v<BitArray<48>>), KeyText(keyed.KeyText) {}

TDes::~TDes() {
    Wipe(KeyText.data(), KeyText.size() * sizeof(char16_t));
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

// --- blocks ----------------------------------------------------------------------------------

template <class K, std::size_t N>
[[gnu::always_inline]] inline void TDesSteps::RunSteps(TDes* const* group, const std::u16string* texts,
                                                       std::int32_t Count, bool decrypt) {
    using Half = Bits<K, 32>;
    Half l[N], r[N];
    const BitArray<48>* roundKey[N];
    // Encryption and decryption differ only here: K1..K16 or K16..K1.
    const std::ptrdiff_t nextKey = decrypt ? -1 : 1;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < N; ++i) {
        TDes& des = *group[i];
        const std::u16string& Text = texts[i];
        // InputText := Text. After the first call InputText has four units already, and so has a
        // block text: then this copies eight bytes into the storage that InputText keeps.
        if (Text.size() == 4 && des.InputText.size() == 4)
            std::copy_n(Text.data(), 4, des.InputText.data());
        else
            des.InputText = Text;
        des.UnitCount = Count;
        const auto permuted = InitialPermutation::Run<K>(des, TextToBits::Run<K>(des));
        l[i] = K::template Half<0>(permuted);  // L := PermutedBits 1 to 32
        r[i] = K::template Half<1>(permuted);  // R := PermutedBits 33 to 64
        K::Store(des.L.data(), l[i]);
        K::Store(des.R.data(), r[i]);
        roundKey[i] = decrypt ? &des.SubKey->RoundKeys[15] : &des.SubKey->RoundKeys[0];
    }
    // Round n of each block in turn: the blocks do not depend on each other, so the processor
    // runs one block's round while another's waits for its S-box loads. sized: every RoundKey
    // has its length already (from round 2 on, round 1 having made sure).
    const auto round = [&](std::size_t n, bool sized) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (std::size_t i = 0; i < N; ++i) {
            TDes& des = *group[i];
            const auto previousL = l[i];  // PreviousL := L; then L := R
            K::Store(des.PreviousL.data(), previousL);
            l[i] = r[i];
            K::Store(des.L.data(), l[i]);
            auto expanded = Expand::Run<K>(des, r[i]);
            const auto key = LoadRoundKey::Run<K>(des, roundKey[i][static_cast<std::ptrdiff_t>(n) * nextKey], sized);
            expanded = XorBits<K>(des.ExpandedBits, expanded, key);
            r[i] = Permute::Run<K>(des, SubstituteIn<(N > 1)>::template Run<K>(des, expanded));
            r[i] = XorBits<K>(des.R, r[i], previousL);
        }
    };
    // Several blocks keep the rounds a loop: unrolled, their code no longer fits the processor's
    // cache of decoded instructions, and decoding it anew bounds the speed (measured on Zen 5,
    // lanes of 3 or 4: 64-70 ns a block as a loop, 105-160 ns unrolled). One block unrolled
    // takes fewer instructions in the same time. The loop's first round stands before it, so
    // that the rounds in it need not look at RoundKey's length (x86-64, Zen 5, cycles a block in
    // lockstep: Avx512 270 -> 245, Avx2 323 -> 302, Ssse3 286 -> 297).
    if constexpr (N == 1) {
#pragma GCC unroll 16
        for (std::size_t n = 0; n < 16; ++n) round(n, n > 0);
#if defined(__i386__)
    } else if constexpr (K::RoundsByHand) {
        HandRounds<K, N>(group, roundKey, nextKey, l, r);
#endif
    } else {
        round(0, false);
#pragma GCC unroll 1
        for (std::size_t n = 1; n < 16; ++n) round(n, true);
    }
#pragma GCC unroll 4
    for (std::size_t i = 0; i < N; ++i) {
        TDes& des = *group[i];
        // The halves change places once, after the last round.
        const auto swapped = K::Join(r[i], l[i]);
        K::Store(des.PermutedBits.data(), swapped);
        BitsToText::Run<K>(des, FinalPermutation::Run<K>(des, swapped));
    }
}

#if defined(__i386__)
template <class K, std::size_t N>
[[gnu::always_inline]] inline void TDesSteps::HandRounds(TDes* const* group, const BitArray<48>* const* roundKey,
                                                         std::ptrdiff_t nextKey, Bits<K, 32>* l, Bits<K, 32>* r) {
    static_assert(N == kernel::x86::BlocksByHand::Count);
    kernel::x86::BlocksByHand t{};
    for (std::size_t i = 0; i < N; ++i) {
        TDes& des = *group[i];
        // LoadRoundKey's sizing of RoundKey, which the compiled rounds make in round 1; the
        // rounds by hand only copy the round keys.
        if (des.RoundKey.size() != roundKey[i]->size()) {
            des.RoundKey.clear();
            des.RoundKey.resize(roundKey[i]->size());
        }
        t.previousL[i] = des.PreviousL.data();
        t.key[i] = roundKey[i]->data();
        t.roundKey[i] = des.RoundKey.data();
    }
    t.step = static_cast<std::ptrdiff_t>(sizeof(BitArray<48>)) * nextKey;
    t.end = 16 * t.step;
    kernel::x86::RoundsByHand<Fields, K::RoundsInVex>(t);
    // The halves after round 16, from their fields.
    for (std::size_t i = 0; i < N; ++i) {
        l[i] = K::template Load<32>(group[i]->L.data());
        r[i] = K::template Load<32>(group[i]->R.data());
    }
}
#endif

template <class K>
[[gnu::always_inline]] inline void TDesSteps::RunGroup(TDes* const* group, const std::u16string* texts,
                                                       std::int32_t Count, bool decrypt, std::size_t size) {
    static_assert(K::Lanes >= 1 && K::Lanes <= TDes::MaxBlocksAtOnce);
    if constexpr (K::Lanes > 1) {
        if (size == K::Lanes) return RunSteps<K, K::Lanes>(group, texts, Count, decrypt);
    }
    for (std::size_t i = 0; i < size; ++i) RunSteps<K, 1>(group + i, texts + i, Count, decrypt);
}

// flatten: every step, kernel function and vector operation of the blocks is inlined here (the
// kernel functions carry their own instruction set, which only a caller built for it may
// inline), so that the compiler sees the whole of them at once.
template <class Kernel>
[[gnu::flatten]] void TDesSteps::Transform(TDes* const* group, const std::u16string* texts, std::int32_t Count,
                                           bool decrypt, std::size_t size) {
    RunGroup<Kernel>(group, texts, Count, decrypt, size);
}

#if defined(__x86_64__) || defined(__i386__)
template <>
[[gnu::target("ssse3"), gnu::flatten]] void TDesSteps::Transform<kernel::Ssse3>(TDes* const* group,
                                                                                const std::u16string* texts,
                                                                                std::int32_t Count, bool decrypt,
                                                                                std::size_t size) {
    RunGroup<kernel::Ssse3>(group, texts, Count, decrypt, size);
}
template <>
[[gnu::target("avx2"), gnu::flatten]] void TDesSteps::Transform<kernel::Avx2>(TDes* const* group,
                                                                              const std::u16string* texts,
                                                                              std::int32_t Count, bool decrypt,
                                                                              std::size_t size) {
    RunGroup<kernel::Avx2>(group, texts, Count, decrypt, size);
}
template <>
[[gnu::target("avx512f,avx512vl,avx512bw"), gnu::flatten]] void TDesSteps::Transform<kernel::Avx512>(
    TDes* const* group, const std::u16string* texts, std::int32_t Count, bool decrypt, std::size_t size) {
    RunGroup<kernel::Avx512>(group, texts, Count, decrypt, size);
}
#endif

void TDesSteps::Blocks(kernel::KernelId id, std::span<TDes* const> group, std::span<const std::u16string> texts,
                       std::int32_t Count, std::span<std::u16string> results, bool decrypt) {
    OnKernel(id, [&](auto k) {
        using K = decltype(k);
        // One turn of the group after the other: each object's OutputText holds its block of the
        // turn until the results take it.
        for (std::size_t turn = 0; turn < texts.size(); turn += group.size()) {
            for (std::size_t at = 0; at < group.size(); at += K::Lanes) {
                const std::size_t size = std::min(K::Lanes, group.size() - at);
                TDesSteps::Transform<K>(group.data() + at, texts.data() + turn + at, Count, decrypt, size);
            }
            // A result that has four units already (the one of the block before) takes the four
            // new ones in its own storage.
            for (std::size_t i = 0; i < group.size(); ++i) {
                std::u16string& result = results[turn + i];
                if (result.size() == 4)
                    std::copy_n(group[i]->OutputText.data(), 4, result.data());
                else
                    result.assign(group[i]->OutputText.data(), 4);
            }
        }
    });
}

std::u16string TDes::EncryptBlock(const std::u16string& Text, std::int32_t Count) {
    TDes* const self = this;
    OnBestKernel([&](auto k) { TDesSteps::Transform<decltype(k)>(&self, &Text, Count, false, 1); });
    return std::u16string(OutputText.data(), 4);
}

std::u16string TDes::DecryptBlock(const std::u16string& Text, std::int32_t Count) {
    TDes* const self = this;
    OnBestKernel([&](auto k) { TDesSteps::Transform<decltype(k)>(&self, &Text, Count, true, 1); });
    return std::u16string(OutputText.data(), 4);
}

std::size_t TDes::BlocksAtOnce() noexcept {
    return OnBestKernel([](auto k) { return decltype(k)::Lanes; });
}

void TDes::EncryptBlocks(std::span<TDes* const> Group, std::span<const std::u16string> Texts, std::int32_t Count,
                         std::span<std::u16string> Results) {
    TDesSteps::Blocks(kernel::BestKernel, Group, Texts, Count, Results, false);
}

void TDes::DecryptBlocks(std::span<TDes* const> Group, std::span<const std::u16string> Texts, std::int32_t Count,
                         std::span<std::u16string> Results) {
    TDesSteps::Blocks(kernel::BestKernel, Group, Texts, Count, Results, true);
}

// --- test access (des_probe.h) -----------------------------------------------------------------

std::u16string TDesKernelProbe::EncryptBlock(TDes& des, KernelId kernel, const std::u16string& text,
                                             std::int32_t count) {
    TDes* const group = &des;
    std::u16string result;
    TDesSteps::Blocks(kernel, {&group, 1}, {&text, 1}, count, {&result, 1}, false);
    return result;
}

std::u16string TDesKernelProbe::DecryptBlock(TDes& des, KernelId kernel, const std::u16string& text,
                                             std::int32_t count) {
    TDes* const group = &des;
    std::u16string result;
    TDesSteps::Blocks(kernel, {&group, 1}, {&text, 1}, count, {&result, 1}, true);
    return result;
}

void TDesKernelProbe::EncryptBlocks(std::span<TDes* const> group, KernelId kernel,
                                    std::span<const std::u16string> texts, std::int32_t count,
                                    std::span<std::u16string> results) {
    TDesSteps::Blocks(kernel, group, texts, count, results, false);
}

void TDesKernelProbe::DecryptBlocks(std::span<TDes* const> group, KernelId kernel,
                                    std::span<const std::u16string> texts, std::int32_t count,
                                    std::span<std::u16string> results) {
    TDesSteps::Blocks(kernel, group, texts, count, results, true);
}

std::size_t TDesKernelProbe::BlocksAtOnce(KernelId kernel) {
    return OnKernel(kernel, [](auto k) { return decltype(k)::Lanes; });
}

namespace {

// Runs the step at position index of the list: body(std::type_identity<Step>{}).
template <class... Steps, class Body>
void OnStep(StepList<Steps...>, std::size_t index, Body&& body) {
    std::size_t i = 0;
    static_cast<void>(((i++ == index ? (body(std::type_identity<Steps>{}), true) : false) || ...));
}

}  // namespace

void TDesKernelProbe::RunStep(TDes& des, KernelId kernel, std::size_t step) {
    OnKernel(kernel, [&](auto k) {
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
