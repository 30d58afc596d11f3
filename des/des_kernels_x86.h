// The x86 kernels (see des_kernels.h). Each function carries the instruction set it needs as a
// target attribute, so the rest of the library stays at the SSE2 baseline; BestKernel makes
// sure a kernel only runs where the processor has it.
//
// A bit array travels between steps as 16-byte pieces in registers (Pieces<N>). A permutation
// of one-byte bits is a byte shuffle: pshufb picks any byte of a 16-byte piece for each byte of
// its output, so output piece p is the OR of one shuffle per input piece that feeds it
// (PieceMasks); E needs only one shuffle per piece, of a 16-byte window of R taken with palignr
// (RingWindows), and IP and IP^-1, transposes of the block as 8 rows of 8 bits, a shuffle per
// piece and two levels of interleaves (UnpackNet). The S-box step shifts each bit-byte into its
// top bit and reads each box's six bits as the byte offset of the box's SBoxPlaced entry; the OR
// of four entries is one piece of SBoxBits. In 64-bit code three movemasks, one per piece of
// ExpandedBits, give all 48 bits in one general register, and a shift and a mask give each box's
// offset (BoxBits); in 32-bit code one shuffle per box moves its six bit-bytes to bytes 4..9 of a
// register that is zero elsewhere, whose movemask is the offset (PlacedEntry).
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

// The Width-byte units of the lower (High: upper) halves of a and b, in turn, a's first: the
// interleaves of UnpackNet (punpckl, punpckh).
template <std::size_t Width, bool High>
[[gnu::target("ssse3")]] inline __m128i Interleave(__m128i a, __m128i b) {
    if constexpr (Width == 1)
        return High ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
    else if constexpr (Width == 2)
        return High ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
    else if constexpr (Width == 4)
        return High ? _mm_unpackhi_epi32(a, b) : _mm_unpacklo_epi32(a, b);
    else
        return High ? _mm_unpackhi_epi64(a, b) : _mm_unpacklo_epi64(a, b);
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

#if defined(__i386__)
// The working fields of a TDes by their offsets in the object, for RoundsByHand.
struct FieldOffsets {
    std::size_t L, R, PreviousL, ExpandedBits, SBoxBits;
};
// What RoundsByHand reads besides the tables: for each of the four blocks, its object's PreviousL
// field (from which the code finds the others), its first round key (K1, or K16 to decrypt) and
// its RoundKey storage (48 elements, sized already).
struct BlocksByHand {
    static constexpr std::size_t Count = 4;
    std::uint8_t* previousL[Count];
    const std::uint8_t* key[Count];
    std::uint8_t* roundKey[Count];
    std::ptrdiff_t step;  // bytes from one round key to the next: 48, or -48
    std::ptrdiff_t end;   // 16 * step
};

// The sixteen rounds of four blocks in lockstep, in 32-bit code. Eight vector registers hold the
// values of two blocks at a time only if their steps are laid out by hand, so the blocks go in two
// pairs: the second block of a pair runs half a round behind the first and the quarters of their
// rounds alternate, so that the processor has one block's work at hand while the other waits for
// its S-box loads; the pairs take turns round by round, each reading its values back from the
// fields when its turn comes. Each object's steps are those of TDesSteps::RunSteps and write its
// fields as there; L and R enter and leave in their fields.
//
// A round of one block is four pieces of code (the macros), each taking and giving the block's
// values in registers:
//   vexo_E   R (2 registers) -> ExpandedBits, shifted (3): PreviousL := L, L := R, Expand,
//            LoadRoundKey, XorBits(ExpandedBits, RoundKey), and the shift that Substitute makes
//   vexo_S1  -> SBoxBits piece 0, stored, and the two shifted pieces that boxes 5..8 read (3)
//   vexo_S2  -> SBoxBits (2), piece 1 stored
//   vexo_P   -> R (2): Permute, XorBits(R, PreviousL)
// The S-box step reads two boxes with one shuffle and one movemask (PairGather); xmm7 keeps the
// shuffle mask that pairs 1 and 3 share. The registers of each piece were chosen (by a search over
// all choices) so that the eight pieces of a pair's round leave every value where the round found
// it, with no moves between them: xmm0-1 the first block's R, xmm2-4 the second's S1 result.
// Vex: the three-operand VEX forms, which need no copies, for processors with AVX; else SSSE3.
// Eax, ecx and edx hold addresses and movemasks, ebx the offset of round n's key from the first,
// esi and edi the pair's objects. Every SSE memory operand is 16-byte aligned, as SSE requires.
template <FieldOffsets F, bool Vex>
[[gnu::target("ssse3")]] inline void RoundsByHand(const BlocksByHand& t) {
    static_assert(
        ESelection.Windows.Start[0] == 27 && ESelection.Windows.Start[1] == 5 && ESelection.Windows.Start[2] == 17,
        "the palignr counts of vexo_E");
    static_assert(PairWindow[0] == 0 && PairWindow[1] == 8 && PairWindow[2] == 24 && PairWindow[3] == 32,
                  "the pair windows of vexo_S1 and vexo_S2");
    static_assert(PairGather[2] == PairGather[0] && PairGather[3] == PairGather[1], "two pair masks serve four");
    static_assert(PairMaskShift == 1 && sizeof SBoxPlaced[0][0] == 16 && sizeof SBoxPlaced[0] == 1024,
                  "a mask byte times 8 is the offset of its box's entry; boxes 1024 bytes apart");
    static_assert(PSelection.Masks.OutPieces == 2 && PSelection.Masks.InPieces == 2, "P's four masks");
    static_assert(sizeof(void*) == 4 && sizeof(std::ptrdiff_t) == 4 && BlocksByHand::Count == 4,
                  "the offsets into BlocksByHand");
    // The objects are addressed from their PreviousL field, every field within a one-byte
    // displacement of it (shorter code).
    constexpr auto Off = [](std::size_t field) { return static_cast<int>(field) - static_cast<int>(F.PreviousL); };
    static_assert(
        Off(F.L) >= -128 && Off(F.R) >= -128 && Off(F.ExpandedBits) + 32 <= 127 && Off(F.SBoxBits) + 16 <= 127,
        "one-byte displacements");
    __asm__ volatile(
        R"asm(
.macro vx op, s2, s1, d, imm
.if %c[vex]
.ifb \imm
    v\op \s2, \s1, \d
.else
    v\op $\imm, \s2, \s1, \d
.endif
.else
.ifnc \s1,\d
    movdqa \s1, \d
.endif
.ifb \imm
    \op \s2, \d
.else
    \op $\imm, \s2, \d
.endif
.endif
.endm
.macro v2 op, s, d
.if %c[vex]
    v\op \s, \d
.else
    \op \s, \d
.endif
.endm
.macro vsh op, imm, d
.if %c[vex]
    v\op $\imm, \d, \d
.else
    \op $\imm, \d
.endif
.endm
.macro vexo_E p, key, rk, r0, r1, t1, t2
    v2 movdqu, %c[oL](\p), \t1
    v2 movups, \t1, %c[oPL](\p)
    v2 movdqu, %c[oL]+16(\p), \t1
    v2 movups, \t1, %c[oPL]+16(\p)
    v2 movups, \r0, %c[oL](\p)
    v2 movups, \r1, %c[oL]+16(\p)
    vx palignr, \r1, \r0, \t1, 11
    vx palignr, \r0, \r1, \t2, 5
    vx palignr, \r1, \r0, \r0, 1
    vx pshufb, %c[em], \t1, \t1
    vx pshufb, %c[em]+16, \t2, \t2
    vx pshufb, %c[em]+32, \r0, \r0
    v2 movups, \t1, %c[oE](\p)
    v2 movups, \t2, %c[oE]+16(\p)
    v2 movups, \r0, %c[oE]+32(\p)
    mov \key, %%eax
    mov \rk, %%ecx
    v2 movdqu, "(%%eax,%%ebx)", \r1
    v2 movups, \r1, (%%ecx)
    vx pxor, \r1, \t1, \t1
    v2 movdqu, "16(%%eax,%%ebx)", \r1
    v2 movups, \r1, 16(%%ecx)
    vx pxor, \r1, \t2, \t2
    v2 movdqu, "32(%%eax,%%ebx)", \r1
    v2 movups, \r1, 32(%%ecx)
    vx pxor, \r1, \r0, \r0
    v2 movups, \t1, %c[oE](\p)
    v2 movups, \t2, %c[oE]+16(\p)
    v2 movups, \r0, %c[oE]+32(\p)
    vsh psllw, 7, \t1
    vsh psllw, 7, \t2
    vsh psllw, 7, \r0
.endm
.macro vexo_S p, lo, hi, w, x, y, into, box, piece
    vx palignr, \lo, \hi, \w, 8
    vx pshufb, %%xmm7, \x, \x
    vx pshufb, %c[pg]+16, \y, \y
    v2 pmovmskb, \x, %%eax
    v2 pmovmskb, \y, %%edx
    movzbl %%al, %%ecx
    shr $8, %%eax
    v2 movdqu, "%c[sb]+1024*\box(,%%ecx,8)", \x
    vx por, "%c[sb]+1024*\box+1024(,%%eax,8)", \x, \x
    movzbl %%dl, %%ecx
    shr $8, %%edx
    v2 movdqu, "%c[sb]+1024*\box+2048(,%%ecx,8)", \y
    vx por, "%c[sb]+1024*\box+3072(,%%edx,8)", \y, \y
.ifc \into,\x
    vx por, \y, \x, \x
.else
    vx por, \x, \y, \y
.endif
    v2 movups, \into, %c[oS]+\piece(\p)
.endm
.macro vexo_S1 p, a, b, w, into
    vexo_S \p, \a, \b, \w, \a, \w, \into, 0, 0
.endm
.macro vexo_S2 p, b, c, w, into
    vexo_S \p, \b, \c, \w, \w, \c, \into, 4, 16
.endm
.macro vexo_P p, s0, s1, u, v, r0, r1
    vx pshufb, %c[pm], \s0, \u
    vx pshufb, %c[pm]+32, \s1, \v
.ifc \r0,\u
    vx por, \v, \u, \u
.else
    vx por, \u, \v, \v
.endif
    vx pshufb, %c[pm]+16, \s0, \s0
    vx pshufb, %c[pm]+48, \s1, \s1
.ifc \r1,\s0
    vx por, \s1, \s0, \s0
.else
    vx por, \s0, \s1, \s1
.endif
    v2 movups, \r0, %c[oR](\p)
    v2 movups, \r1, %c[oR]+16(\p)
    vx pxor, %c[oPL](\p), \r0, \r0
    vx pxor, %c[oPL]+16(\p), \r1, \r1
    v2 movups, \r0, %c[oR](\p)
    v2 movups, \r1, %c[oR]+16(\p)
.endm
.macro vexo_pair first, second
    mov \first, %%esi
    mov \second, %%edi
.endm
.macro vexo_first k0, rk0, k1, rk1
    v2 movdqu, %c[oR](%%esi), %%xmm0
    v2 movdqu, %c[oR]+16(%%esi), %%xmm1
    v2 movdqu, %c[oR](%%edi), %%xmm4
    v2 movdqu, %c[oR]+16(%%edi), %%xmm2
    vexo_E  %%esi, \k0, \rk0, %%xmm0, %%xmm1, %%xmm5, %%xmm6
    vexo_S1 %%esi, %%xmm5, %%xmm6, %%xmm3, %%xmm5
    vexo_S2 %%esi, %%xmm6, %%xmm0, %%xmm1, %%xmm1
    vexo_E  %%edi, \k1, \rk1, %%xmm4, %%xmm2, %%xmm6, %%xmm3
    vexo_P  %%esi, %%xmm5, %%xmm1, %%xmm0, %%xmm2, %%xmm0, %%xmm1
    vexo_S1 %%edi, %%xmm6, %%xmm3, %%xmm2, %%xmm2
.endm
.macro vexo_reload
    v2 movdqu, %c[oR](%%esi), %%xmm0
    v2 movdqu, %c[oR]+16(%%esi), %%xmm1
    v2 movdqu, %c[oS](%%edi), %%xmm2
    v2 movdqu, %c[oE]+16(%%edi), %%xmm3
    vsh psllw, 7, %%xmm3
    v2 movdqu, %c[oE]+32(%%edi), %%xmm4
    vsh psllw, 7, %%xmm4
.endm
.macro vexo_round k0, rk0, k1, rk1
    vexo_E  %%esi, \k0, \rk0, %%xmm0, %%xmm1, %%xmm5, %%xmm6
    vexo_S2 %%edi, %%xmm3, %%xmm4, %%xmm1, %%xmm1
    vexo_S1 %%esi, %%xmm5, %%xmm6, %%xmm3, %%xmm5
    vexo_P  %%edi, %%xmm2, %%xmm1, %%xmm3, %%xmm4, %%xmm4, %%xmm2
    vexo_S2 %%esi, %%xmm6, %%xmm0, %%xmm1, %%xmm1
    vexo_E  %%edi, \k1, \rk1, %%xmm4, %%xmm2, %%xmm6, %%xmm3
    vexo_P  %%esi, %%xmm5, %%xmm1, %%xmm0, %%xmm2, %%xmm0, %%xmm1
    vexo_S1 %%edi, %%xmm6, %%xmm3, %%xmm2, %%xmm2
.endm
.macro vexo_last
    vexo_S2 %%edi, %%xmm3, %%xmm4, %%xmm1, %%xmm1
    vexo_P  %%edi, %%xmm2, %%xmm1, %%xmm3, %%xmm4, %%xmm4, %%xmm2
.endm
    xor %%ebx, %%ebx
    v2 movdqu, %c[pg], %%xmm7
    vexo_pair 0+%[t], 4+%[t]
    vexo_first 16+%[t], 32+%[t], 20+%[t], 36+%[t]
    vexo_pair 8+%[t], 12+%[t]
    vexo_first 24+%[t], 40+%[t], 28+%[t], 44+%[t]
    add 48+%[t], %%ebx
1:
    vexo_pair 0+%[t], 4+%[t]
    vexo_reload
    vexo_round 16+%[t], 32+%[t], 20+%[t], 36+%[t]
    vexo_pair 8+%[t], 12+%[t]
    vexo_reload
    vexo_round 24+%[t], 40+%[t], 28+%[t], 44+%[t]
    add 48+%[t], %%ebx
    cmp 52+%[t], %%ebx
    jne 1b
    vexo_pair 0+%[t], 4+%[t]
    vexo_reload
    vexo_last
    vexo_pair 8+%[t], 12+%[t]
    vexo_reload
    vexo_last
.purgem vx
.purgem v2
.purgem vsh
.purgem vexo_E
.purgem vexo_S
.purgem vexo_S1
.purgem vexo_S2
.purgem vexo_P
.purgem vexo_pair
.purgem vexo_first
.purgem vexo_reload
.purgem vexo_round
.purgem vexo_last
)asm"
        :
        : [t] "m"(t), [vex] "i"(Vex ? 1 : 0), [oL] "i"(Off(F.L)), [oR] "i"(Off(F.R)), [oPL] "i"(Off(F.PreviousL)),
          [oE] "i"(Off(F.ExpandedBits)), [oS] "i"(Off(F.SBoxBits)), [em] "i"(ESelection.Windows.Mask.data()),
          [pg] "i"(PairGather.data()), [pm] "i"(PSelection.Masks.Mask.data()), [sb] "i"(SBoxPlaced.data())
        : "eax", "ebx", "ecx", "edx", "esi", "edi", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
          "memory", "cc");
}
#endif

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
    //
    // In 32-bit code the compiler's register allocation for blocks in lockstep spills and
    // reloads through the stack, the reloads in the chain of the round; the rounds of four blocks
    // there are laid out by hand (x86::RoundsByHand: two pairs, each pair's steps interleaved).
    // Measured on Zen 5 under Wine, ns a block in lockstep (des_blocks_time pinned to one
    // processor, medians of alternating runs, load 2-3 on 15 processors):
    //
    //   | i386 rounds                                                | Ssse3 | Avx2 | Avx512 |
    //   |------------------------------------------------------------|-------|------|--------|
    //   | compiled, 3 lanes, a shuffle per box (the kernel before)   |   106 |      |        |
    //   | compiled, 4 lanes, two boxes per shuffle and movemask      |    95 |   94 |    105 |
    //   | by hand, 2 lanes (one pair)                                |    96 |   95 |     97 |
    //   | by hand, 4 lanes (two pairs), SSSE3 or VEX code            |    89 |   88 |     89 |
    //   | the same, IP and IP^-1 by interleaves (UnpackNet)          |    86 |   86 |     87 |
    //
    // (before it, in one run with the last row: 110 / 111 / 106). Compiled code was also slower
    // with L, R and PreviousL read back from their fields each round (the store-to-load
    // forwarding, about nine cycles, then lies in the round's chain: 3 lanes 121 against 105),
    // each step run for all blocks before the next (more values live, more spills: 134), two
    // blocks half a round apart (135), or BoxBits as two 32-bit words (122). By hand, two blocks
    // are bound by the chain of a round (about 36 cycles for one block alone, 40 for the pair),
    // four by the vector loads (two a cycle): with the round's chain broken, or without the field
    // stores, they take as long, but without the eight shuffle-mask loads of a round 11% less
    // (there are no registers to keep the masks in). Tables of two boxes at once (4 x 64 KiB,
    // from the second level of cache) saved 2-4%, not worth their 256 KiB. The VEX forms spare
    // the register copies of the SSE forms but run no faster.
    static constexpr std::size_t Lanes = sizeof(void*) == 4 ? 4 : 3;
#if defined(__i386__)
    // Blocks in lockstep (Lanes of them) run their rounds by hand (x86::RoundsByHand), in the
    // SSSE3 encoding here.
    static constexpr bool RoundsByHand = true;
    static constexpr bool RoundsInVex = false;
#else
    static constexpr bool RoundsByHand = false;
#endif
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
        } else if constexpr (Selection.Unpack.Fit) {
            // Four shuffles and eight interleaves, where the masks take sixteen shuffles and
            // twelve ORs (IP, IP^-1).
            constexpr const UnpackNet& n = Selection.Unpack;
            __m128i y[4];
#pragma GCC unroll 4
            for (std::size_t q = 0; q < 4; ++q) y[q] = _mm_shuffle_epi8(in.p[n.From[q]], x86::Load16(n.Mask[q].data()));
            using x86::Interleave;
            const __m128i z0 = Interleave<n.Width1, false>(y[0], y[1]), z1 = Interleave<n.Width1, true>(y[0], y[1]),
                          z2 = Interleave<n.Width1, false>(y[2], y[3]), z3 = Interleave<n.Width1, true>(y[2], y[3]);
            out.p[0] = Interleave<n.Width2, false>(z0, z2);
            out.p[1] = Interleave<n.Width2, true>(z0, z2);
            out.p[2] = Interleave<n.Width2, false>(z1, z3);
            out.p[3] = Interleave<n.Width2, true>(z1, z3);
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
    static constexpr std::size_t Lanes = sizeof(void*) == 4 ? 4 : 3;
#if defined(__i386__)
    static constexpr bool RoundsInVex = true;
#endif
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
    // 32 registers hold a fourth block's values too (see Ssse3); in 32-bit code the rounds of
    // four blocks are laid out by hand, as for Avx2.
    static constexpr std::size_t Lanes = 4;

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
