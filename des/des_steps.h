// The steps of one block of TDes, each written once as a template over the kernel that runs it
// (des_kernels.h). Private to des/: des.cpp runs them, and the test access of des_probe.h runs
// them one at a time; des.h shows none of this.
//
// A step writes one field of the TDes and also returns what it wrote, as its kernel holds it
// (Bits<K, N>: the bytes for the portable kernel, 16-byte registers for the others). It takes
// the value of the bit-array field it reads, In, as an argument (which always equals that
// field), so that one step hands its result to the next in registers rather than through a
// store and a load. des.cpp inlines every step of a block into one function compiled for the
// kernel's instruction set (Transform).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "des/des.h"
#include "des/des_kernels.h"

namespace vexo::des {

// A list of steps, and where each stands in it.
template <class... Steps>
struct StepList {
    template <class Step>
    static constexpr std::size_t IndexOf = [] {
        constexpr bool same[] = {std::is_same_v<Step, Steps>...};
        std::size_t i = 0;
        while (i < sizeof...(Steps) && !same[i]) ++i;
        return i;
    }();
    template <class Step>
    static constexpr bool Has = IndexOf<Step> < sizeof...(Steps);
};

struct TDesSteps {
    // The value of an N-element bit array as kernel K holds it.
    template <class K, std::size_t N>
    using Bits = typename K::template Bits<N>;

    // The element count of a bit-array field of TDes, from a pointer to it.
    template <class Field>
    struct FieldOf;
    template <std::size_t N>
    struct FieldOf<BitArray<N> TDes::*> {
        static constexpr std::size_t Size = N;
    };
    template <auto Field>
    static constexpr std::size_t SizeOf = FieldOf<std::remove_const_t<decltype(Field)>>::Size;

    // Writes a step's result into its field and hands it on.
    template <class K, std::size_t N>
    [[gnu::always_inline]] static Bits<K, N> Keep(BitArray<N>& field, const Bits<K, N>& bits) {
        K::Store(field.data(), bits);
        return bits;
    }

    // target := target ^ source, given the value target holds.
    template <class K, std::size_t N>
    [[gnu::always_inline]] static Bits<K, N> XorBits(BitArray<N>& target, const Bits<K, N>& targetBits,
                                                     const Bits<K, N>& source) {
        return Keep<K>(target, K::Xor(targetBits, source));
    }

    // A step that computes one bit-array field from another: Out := Op(In).
    template <auto InField, auto Out, class Op>
    struct Map {
        static constexpr auto In = InField;
        template <class K>
        [[gnu::always_inline]] static Bits<K, SizeOf<Out>> Run(TDes& des, const Bits<K, SizeOf<In>>& in) {
            return Keep<K>(des.*Out, Op::template Apply<K>(in));
        }
    };
    // out[i] := in[Selection's entry i], a permutation table in its derived forms (des_derived.h).
    template <const auto& Selection>
    struct ByTable {
        template <class K, class Value>
        [[gnu::always_inline]] static auto Apply(const Value& in) {
            return K::template Select<Selection>(in);
        }
    };
    // Box b reads ExpandedBits 6(b-1)+1 .. 6b: the row from the outer bits x1 and x6, the column
    // from the middle four x2..x5; the kernel's table holds each box by its six bits read as one
    // number and gives the four NibbleBits elements of the value at that row and column. InGroup:
    // the step runs for blocks in lockstep, for which a kernel may find the entries another way.
    template <bool InGroup>
    struct BySBoxes {
        template <class K, class Value>
        [[gnu::always_inline]] static auto Apply(const Value& in) {
            return K::template Substitute<InGroup>(in);
        }
    };

    // --- the steps ---------------------------------------------------------------------------

    // InputText, UnitCount -> InputBits.
    struct TextToBits {
        template <class K>
        [[gnu::always_inline]] static Bits<K, 64> Run(TDes& des) {
            // Never read past the text or past the 64 bits of the block, whatever the count
            // says; the units not read are zero, so their 16 elements of InputBits come out 0.
            const std::size_t units =
                des.UnitCount <= 0
                    ? 0
                    : std::min<std::size_t>({static_cast<std::size_t>(des.UnitCount), des.InputText.size(), 4});
            if (units == 4) return Keep<K>(des.InputBits, K::Spread(des.InputText.data()));
            char16_t unit[4] = {};
            for (std::size_t u = 0; u < units; ++u) unit[u] = des.InputText[u];
            return Keep<K>(des.InputBits, K::Spread(unit));
        }
    };
    using InitialPermutation = Map<&TDes::InputBits, &TDes::PermutedBits, ByTable<IPSelection>>;
    using Expand = Map<&TDes::R, &TDes::ExpandedBits, ByTable<ESelection>>;
    // One of SubKey->RoundKeys -> RoundKey; sized: RoundKey has its length already.
    struct LoadRoundKey {
        template <class K>
        [[gnu::always_inline]] static Bits<K, 48> Run(TDes& des, const BitArray<48>& roundKey, bool sized) {
            // RoundKey is emptied and sized to the round key's length, then the round key is
            // copied in. Once it has that length (the constructor gives it that), emptying it and
            // growing it back would only write 48 zeros that the copy overwrites at once: the
            // vector keeps its length and capacity, and the copy replaces every element. sized
            // says that the caller knows the length to be right already (rounds 2 to 16 of a
            // call, after round 1 has made sure).
            const auto key = K::template Load<48>(roundKey.data());
            if (!sized && des.RoundKey.size() != roundKey.size()) {
                des.RoundKey.clear();
                des.RoundKey.resize(roundKey.size());
            }
            K::Store(des.RoundKey.data(), key);
            return key;
        }
    };
    template <bool InGroup>
    using SubstituteIn = Map<&TDes::ExpandedBits, &TDes::SBoxBits, BySBoxes<InGroup>>;
    using Substitute = SubstituteIn<false>;
    using Permute = Map<&TDes::SBoxBits, &TDes::R, ByTable<PSelection>>;
    using FinalPermutation = Map<&TDes::PermutedBits, &TDes::OutputBits, ByTable<IPInverseSelection>>;
    // OutputBits -> OutputText.
    struct BitsToText {
        static constexpr auto In = &TDes::OutputBits;
        template <class K>
        [[gnu::always_inline]] static void Run(TDes& des, const Bits<K, 64>& outputBits) {
            des.OutputText.resize(4);  // all four units, a unit of value 0 included
            K::Pack(outputBits, des.OutputText.data());
        }
    };

#if defined(__i386__)
    // Where the rounds laid out by hand find the fields (kernel::x86::RoundsByHand).
    static_assert(std::is_standard_layout_v<TDes>, "offsetof");
    static constexpr kernel::x86::FieldOffsets Fields{offsetof(TDes, L), offsetof(TDes, R), offsetof(TDes, PreviousL),
                                                      offsetof(TDes, ExpandedBits), offsetof(TDes, SBoxBits)};
#endif

    // The steps that read nothing but fields, which the test access runs one at a time.
    using Probed = StepList<TextToBits, InitialPermutation, Expand, Substitute, Permute, FinalPermutation, BitsToText>;

    // --- blocks ------------------------------------------------------------------------------

    // The blocks of `size` objects of a group (1, or K::Lanes at once), texts[i] into the fields
    // of group[i] and its OutputText, every step run by kernel K: Transform<K> is RunGroup<K>
    // compiled for K's instruction set with all steps inlined (des.cpp).
    // A whole group with kernel `id`, in pieces of the kernel's Lanes; each result a copy of its
    // object's OutputText, which always has four units.
    static void Blocks(kernel::KernelId id, std::span<TDes* const> group, std::span<const std::u16string> texts,
                       std::int32_t Count, std::span<std::u16string> results, bool decrypt);
    template <class K>
    static void Transform(TDes* const* group, const std::u16string* texts, std::int32_t Count, bool decrypt,
                          std::size_t size);
    template <class K>
    static void RunGroup(TDes* const* group, const std::u16string* texts, std::int32_t Count, bool decrypt,
                         std::size_t size);
    // N blocks in lockstep: each step of a round for each object in turn, so that N independent
    // chains of dependent steps are in flight at once. Each object's steps and fields are those
    // of its own call; only their order in time interleaves.
    template <class K, std::size_t N>
    static void RunSteps(TDes* const* group, const std::u16string* texts, std::int32_t Count, bool decrypt);
#if defined(__i386__)
    // The sixteen rounds of RunSteps for the N blocks by the code laid out by hand
    // (kernel::x86::RoundsByHand), L and R after them into l and r.
    template <class K, std::size_t N>
    static void HandRounds(TDes* const* group, const BitArray<48>* const* roundKey, std::ptrdiff_t nextKey,
                           Bits<K, 32>* l, Bits<K, 32>* r);
#endif
};

}  // namespace vexo::des
