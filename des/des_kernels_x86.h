// The x86 kernels (see des_kernels.h). Each function carries the instruction set it needs as a
// target attribute, so the rest of the library stays at the SSE2 baseline; BestKernel makes
// sure a kernel only runs where the processor has it.
//
// A bit array travels between steps as 16-byte pieces in registers (Pieces<N>). A permutation
// of one-byte bits is a byte shuffle: pshufb picks any byte of a 16-byte piece for each byte of
// its output, so output piece p is the OR of one shuffle per input piece that feeds it
// (PieceMasks); E needs only one shuffle per piece, of a 16-byte window of R taken with palignr
// (RingWindows). The S-box step shifts each bit-byte into its top bit and reads each box's six
// bits as the byte offset of the box's SBoxPlaced entry; the OR of four entries is one piece of
// SBoxBits. In 64-bit code three movemasks, one per piece of ExpandedBits, give all 48 bits in
// one general register, and a shift and a mask give each box's offset (BoxBits); in 32-bit code
// one shuffle per box moves its six bit-bytes to bytes 4..9 of a register that is zero
// elsewhere, whose movemask is the offset (PlacedEntry).
//
// One block is a chain of dependent steps: the rounds work on 16-byte registers, where every
// shuffle takes one cycle, rather than on 32-byte ones, whose moves between halves take three;
// and no step waits for a load of what an earlier step stored, since each hands its result on
// in registers. The eight table loads of a round are its longest link (movemask and load, about
// 10 cycles); measured on Zen 3 one block at a time, a gather of the entries, entries read into
// general registers, and tables of two boxes at once (too large for the first-level cache) were
// all slower. With several blocks in flight (TDes::EncryptBlocks) what counts is how many
// instructions a block takes and how many values stay in registers (Lanes below).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "des/des_derived.h"

namespace vexo::des::kernel {

namespace x86 {

// An N-element bit array as N / 16 pieces; piece q holds elements 16q .. 16q+15.
template <std::size_t N>
struct Pieces {
    static_assert(N % PieceBytes == 0, "whole pieces");
    static constexpr std::size_t Count = N / PieceBytes;
    __m128i p[Count];
};

[[gnu::target("ssse3")]] inline __m128i Load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::target("ssse3")]] inline void Store16(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Ring positions Start .. Start + 15 of the 32 bytes lo, hi (see RingWindows).
template <std::size_t Start>
[[gnu::target("ssse3")]] inline __m128i Window(__m128i lo, __m128i hi) {
    static_assert(Start < 32);
    if constexpr (Start == 0)
        return lo;
    else if constexpr (Start < 16)
        return _mm_alignr_epi8(hi, lo, Start);
    else if constexpr (Start == 16)
        return hi;
    else
        return _mm_alignr_epi8(lo, hi, Start - 16);
}

template <const auto& Selection, std::size_t... P>
[[gnu::target("ssse3")]] inline void SelectWindows(__m128i* out, __m128i lo, __m128i hi, std::index_sequence<P...>) {
    const auto& w = Selection.Windows;
    ((out[P] = _mm_shuffle_epi8(Window<w.Start[P]>(lo, hi), Load16(w.Mask[P].data()))), ...);
}

// The 16-byte window of the shifted ExpandedBits pieces a, b, c that starts at byte Start.
template <std::size_t Start>
[[gnu::target("ssse3")]] inline __m128i ExpandedWindow(__m128i a, __m128i b, __m128i c) {
    static_assert(Start + PieceBytes <= 48);
    if constexpr (Start == 0)
        return a;
    else if constexpr (Start < 16)
        return _mm_alignr_epi8(b, a, Start);
    else if constexpr (Start == 16)
        return b;
    else if constexpr (Start < 32)
        return _mm_alignr_epi8(c, b, Start - 16);
    else
        return c;
}

// The SBoxPlaced entry of box Box (0-based): its six bit-bytes, shifted to their top bits, moved
// to bytes 4..9 of a register that is zero elsewhere, give with one movemask the entry's byte
// offset.
template <std::size_t Box>
[[gnu::target("ssse3")]] inline __m128i PlacedEntry(__m128i a, __m128i b, __m128i c) {
    const __m128i bits = _mm_shuffle_epi8(ExpandedWindow<BoxWindow[Box]>(a, b, c), Load16(BoxGather[Box].data()));
    const auto offset = static_cast<unsigned>(_mm_movemask_epi8(bits));
    return Load16(SBoxPlaced[Box][0].data() + offset);
}

// The SBoxPlaced entries of boxes First + 1 .. First + 4, whose OR is one piece of SBoxBits.
struct PieceEntries {
    __m128i e[BoxesPerPiece];
};
template <std::size_t First>
[[gnu::target("ssse3")]] inline PieceEntries EntriesOfPiece(__m128i a, __m128i b, __m128i c) {
    return {{PlacedEntry<First>(a, b, c), PlacedEntry<First + 1>(a, b, c), PlacedEntry<First + 2>(a, b, c),
             PlacedEntry<First + 3>(a, b, c)}};
}

// The six bit-bytes of every box at once: the movemasks of the three ExpandedBits pieces, shifted
// to their top bits, side by side. Bit 6(b-1) + k is bit-byte x(k+1) of box b, so the box's
// SBoxPlaced entry is the one at offset 16 * ((bits >> 6(b-1)) & 63).
[[gnu::target("ssse3")]] inline std::uint64_t BoxBits(__m128i a, __m128i b, __m128i c) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32;
}
template <std::size_t Box>
[[gnu::target("ssse3")]] inline __m128i EntryOf(std::uint64_t bits) {
    constexpr unsigned at = 6 * Box;  // the box's first bit; its entry offset is that << 4
    const auto offset = static_cast<std::size_t>(
        (at >= BoxMaskShift ? bits >> (at - BoxMaskShift) : bits << (BoxMaskShift - at)) & (63u << BoxMaskShift));
    return Load16(SBoxPlaced[Box][0].data() + offset);
}

// Which of the four entries of the piece from box First + 1 on comes last: that of the box whose
// window spans two pieces (BoxWindow), which costs one palignr more than the others.
constexpr std::size_t LateEntry(std::size_t first) {
    for (std::size_t k = 0; k < BoxesPerPiece; ++k)
        if (BoxWindow[first + k] % PieceBytes != 0) return k;
    return 0;
}
static_assert(LateEntry(0) == 2 && LateEntry(BoxesPerPiece) == 1, "boxes 3 and 6 straddle two pieces");

}  // namespace x86

struct Ssse3 {
    static constexpr KernelId Id = KernelId::Ssse3;
    // Blocks in lockstep (TDes::EncryptBlocks), and how the S-box step finds each box's entry
    // (Substitute). Measured on Zen 5, in ns a block, 1 / 2 / 3 / 4 lanes:
    //
    //   | ABI    | S-box entries by  | Ssse3              | Avx2               | Avx512             |
    //   |--------|-------------------|--------------------|--------------------|--------------------|
    //   | x86-64 | shuffle per box   | 158 / 85 / 82 / 93 | 157 / 95 / 88 / 90 | 148 / 79 / 67 / 67 |
    //   | x86-64 | three movemasks   | 160 / 89 / 70 / 77 | 169 /108 / 82 / 86 | 154 / 86 / 66 / 63 |
    //   | i386   | shuffle per box   | 160 /119 /106 /108 | 184 /130 /108 /113 | 182 /129 /109 /110 |
    //   | i386   | three movemasks   | 174 /129 /114 /116 | 191 /128 /110 /115 | 219 /145 /122 /116 |
    //
    // (i386: the same loop built by the win32 toolchain, under Wine.) In 32-bit code there are
    // eight vector registers, even with AVX-512, and the 48 bits of BoxBits need two general
    // registers and shifts across them; a shuffle per box, its mask a memory operand, needs
    // neither. Reading every step's input back from its field instead of from registers, which
    // keeps fewer values live, was slower in both ABIs (i386, 3 lanes: 117-122 ns).
    static constexpr std::size_t Lanes = 3;
    // By three movemasks for blocks in lockstep in 64-bit code; a block alone, which waits for
    // its own chain, takes a shuffle per box (x86-64, one block: 148 against 154 ns).
    static constexpr bool BoxesByMasks = sizeof(void*) == 8;

    template <std::size_t N>
    using Bits = x86::Pieces<N>;

    template <std::size_t N>
    [[gnu::target("ssse3")]] static Bits<N> Load(const std::uint8_t* bits) {
        Bits<N> v;
#pragma GCC unroll 4
        for (std::size_t q = 0; q < v.Count; ++q) v.p[q] = x86::Load16(bits + PieceBytes * q);
        return v;
    }
    template <std::size_t N>
    [[gnu::target("ssse3")]] static void Store(std::uint8_t* bits, const Bits<N>& v) {
#pragma GCC unroll 4
        for (std::size_t q = 0; q < v.Count; ++q) x86::Store16(bits + PieceBytes * q, v.p[q]);
    }

    // The permutation Selection of in, one 16-byte output piece at a time.
    template <const auto& Selection>
    [[gnu::target("ssse3")]] static Bits<Selection.Size> Select(const Bits<Selection.From>& in) {
        constexpr std::size_t inPieces = Selection.From / PieceBytes;
        constexpr std::size_t outPieces = Selection.Size / PieceBytes;
        Bits<Selection.Size> out;
        if constexpr (Selection.Windows.Fit) {
            x86::SelectWindows<Selection>(out.p, in.p[0], in.p[1], std::make_index_sequence<outPieces>());
        } else {
            const auto& m = Selection.Masks;
#pragma GCC unroll 4
            for (std::size_t p = 0; p < outPieces; ++p) {
                __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
                for (std::size_t q = 0; q < inPieces; ++q)
                    if (m.Used[q][p])
                        acc = _mm_or_si128(acc, _mm_shuffle_epi8(in.p[q], x86::Load16(m.Mask[q][p].data())));
                out.p[p] = acc;
            }
        }
        return out;
    }

    template <std::size_t N>
    [[gnu::target("ssse3")]] static Bits<N> Xor(const Bits<N>& a, const Bits<N>& b) {
        Bits<N> v;
#pragma GCC unroll 4
        for (std::size_t q = 0; q < v.Count; ++q) v.p[q] = _mm_xor_si128(a.p[q], b.p[q]);
        return v;
    }

    template <std::size_t H>
    [[gnu::target("ssse3")]] static Bits<32> Half(const Bits<64>& v) {
        return {{v.p[2 * H], v.p[2 * H + 1]}};
    }
    [[gnu::target("ssse3")]] static Bits<64> Join(const Bits<32>& first, const Bits<32>& second) {
        return {{first.p[0], first.p[1], second.p[0], second.p[1]}};
    }

    // Each byte of the text copied to eight bytes (SpreadSource), masked with its bit
    // (SpreadBit) and clamped to 1.
    [[gnu::target("ssse3")]] static Bits<64> Spread(const char16_t* units) {
        const __m128i text = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(units));
        const __m128i bit = x86::Load16(SpreadBit.data()), one = _mm_set1_epi8(1);
        Bits<64> bits;
#pragma GCC unroll 4
        for (std::size_t p = 0; p < 4; ++p) {
            const __m128i spread = _mm_shuffle_epi8(text, x86::Load16(SpreadSource.data() + PieceBytes * p));
            bits.p[p] = _mm_min_epu8(_mm_and_si128(spread, bit), one);
        }
        return bits;
    }

    // Each piece reversed, its bits shifted to the top of their bytes and read with movemask.
    [[gnu::target("ssse3")]] static void Pack(const Bits<64>& bits, char16_t* units) {
        const __m128i reverse = x86::Load16(ReversePiece.data());
#pragma GCC unroll 4
        for (std::size_t u = 0; u < 4; ++u) {
            const __m128i v = _mm_slli_epi16(_mm_shuffle_epi8(bits.p[u], reverse), 7);
            units[u] = static_cast<char16_t>(_mm_movemask_epi8(v));
        }
    }

    // The S-box outputs. A bit-byte is 0 or 1, so shifting each 16-bit lane left by 7 moves
    // every byte's bit to the byte's top bit without crossing into its neighbour; then each box
    // is one shuffle, one movemask and one load (PlacedEntry), and four entries OR-ed together
    // are one piece of SBoxBits.
    template <bool InGroup>
    [[gnu::target("ssse3")]] static Bits<32> Substitute(const Bits<48>& expanded) {
        const __m128i a = _mm_slli_epi16(expanded.p[0], 7), b = _mm_slli_epi16(expanded.p[1], 7),
                      c = _mm_slli_epi16(expanded.p[2], 7);
        Bits<32> sbox;
        if constexpr (InGroup && BoxesByMasks) {
            const std::uint64_t bits = x86::BoxBits(a, b, c);
            using x86::EntryOf;
            sbox.p[0] = _mm_or_si128(_mm_or_si128(EntryOf<0>(bits), EntryOf<1>(bits)),
                                     _mm_or_si128(EntryOf<2>(bits), EntryOf<3>(bits)));
            sbox.p[1] = _mm_or_si128(_mm_or_si128(EntryOf<4>(bits), EntryOf<5>(bits)),
                                     _mm_or_si128(EntryOf<6>(bits), EntryOf<7>(bits)));
            return sbox;
        }
        using x86::PlacedEntry;
        sbox.p[0] = _mm_or_si128(_mm_or_si128(PlacedEntry<0>(a, b, c), PlacedEntry<1>(a, b, c)),
                                 _mm_or_si128(PlacedEntry<2>(a, b, c), PlacedEntry<3>(a, b, c)));
        sbox.p[1] = _mm_or_si128(_mm_or_si128(PlacedEntry<4>(a, b, c), PlacedEntry<5>(a, b, c)),
                                 _mm_or_si128(PlacedEntry<6>(a, b, c), PlacedEntry<7>(a, b, c)));
        return sbox;
    }
};

// The SSSE3 kernel as code for processors with AVX2: the same steps in the three-operand VEX
// encoding, which spares the register copies that the two-operand SSE forms need. The steps
// stay on 16-byte registers (see above): a 32-byte form of IP or IP^-1 would move pieces
// between the halves of a register, which costs more cycles than it saves.
struct Avx2 : Ssse3 {
    static constexpr KernelId Id = KernelId::Avx2;
    static constexpr std::size_t Lanes = 3;
};

// The AVX2 kernel as code for processors with AVX-512 (F, VL and BW): the same steps on the same
// 16-byte registers, in the EVEX encoding. That gives the compiler 32 vector registers in 64-bit
// code (8 in 32-bit code, where this kernel has nothing over Ssse3), so every shuffle mask of the
// rounds and the values of four blocks in flight stay in registers, and three-input logic
// (vpternlog): the S-box step ORs the four entries of a piece with two instructions instead of
// three, the entry that comes last (in 32-bit code, that of the box whose six bytes straddle two
// pieces and wait for an extra palignr) in the second; and the
// compiler folds the OR of P's two shuffles into the round's XOR with PreviousL. Measured on
// Zen 5 against this, and slower: the two-source byte permutes of VBMI (vpermi2b/vpermt2b) for
// E, P, IP, IP^-1 and the straddling boxes (in the chain a permute costs about what palignr and
// pshufb cost together, and the whole block came out 2-3% slower with them); ExpandedBits held
// as one register per box, which spares the S-box step its shuffles but needs masked or
// reassembled stores (much slower); a box's bits read into an opmask (vptestmb or vpshufbitqmb,
// then kmov) instead of by pmovmskb (about three cycles longer).
struct Avx512 : Avx2 {
    static constexpr KernelId Id = KernelId::Avx512;
    // 32 registers hold a fourth block's values too (see Ssse3), in 64-bit code only.
    static constexpr std::size_t Lanes = sizeof(void*) == 8 ? 4 : 3;

    // As Ssse3's, with the three ORs of a piece's four entries in two steps (Combine).
    template <bool InGroup>
    [[gnu::target("avx512f,avx512vl,avx512bw")]] static Bits<32> Substitute(const Bits<48>& expanded) {
        const __m128i a = _mm_slli_epi16(expanded.p[0], 7), b = _mm_slli_epi16(expanded.p[1], 7),
                      c = _mm_slli_epi16(expanded.p[2], 7);
        if constexpr (InGroup && BoxesByMasks) {
            // Every entry waits for the same three movemasks: no entry comes last.
            const std::uint64_t bits = x86::BoxBits(a, b, c);
            using x86::EntryOf;
            return {{_mm_ternarylogic_epi64(_mm_or_si128(EntryOf<0>(bits), EntryOf<1>(bits)), EntryOf<2>(bits),
                                            EntryOf<3>(bits), 0xFE),
                     _mm_ternarylogic_epi64(_mm_or_si128(EntryOf<4>(bits), EntryOf<5>(bits)), EntryOf<6>(bits),
                                            EntryOf<7>(bits), 0xFE)}};
        }
        using x86::LateEntry;
        return {{Combine<LateEntry(0)>(x86::EntriesOfPiece<0>(a, b, c)),
                 Combine<LateEntry(BoxesPerPiece)>(x86::EntriesOfPiece<BoxesPerPiece>(a, b, c))}};
    }
    // e0 | e1 | e2 | e3 as (the other two of e0..e2) | e3 | e[Late], the second OR one of three
    // inputs: 0xFE is vpternlog's truth table of a | b | c.
    template <std::size_t Late>
    [[gnu::target("avx512f,avx512vl,avx512bw")]] static __m128i Combine(const x86::PieceEntries& x) {
        static_assert(Late < 3);
        constexpr std::size_t first = Late == 0 ? 1 : 0, second = Late == 2 ? 1 : 2;
        return _mm_ternarylogic_epi64(_mm_or_si128(x.e[first], x.e[second]), x.e[3], x.e[Late], 0xFE);
    }
};

}  // namespace vexo::des::kernel
