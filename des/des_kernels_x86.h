// The x86 kernels (see des_kernels.h). Each function carries the instruction set it needs as a
// target attribute, so the rest of the library stays at the SSE2 baseline; BestKernel makes
// sure a kernel only runs where the processor has it.
//
// A permutation of one-byte bits is a byte shuffle: pshufb picks any byte of a 16-byte piece
// for each byte of its output, so output piece p is the OR of one shuffle per input piece that
// feeds it (PieceMasks); E needs only one shuffle per piece, of a 16-byte window of R taken
// with palignr (RingWindows). The S-box step spreads each box's six bit-bytes over an 8-byte slot,
// keeps the weights 32, 16, 8, 4, 2, 1 of the bytes that are 1 (psignb) and sums each slot
// (psadbw), which also adds the box's start in SBoxNibbles; the entry found there holds the
// four NibbleBits bytes of the box's value.
//
// One block is a chain of dependent steps, so what counts within a round is latency: the
// rounds work on 16-byte registers, where every shuffle takes one cycle, rather than on 32-byte
// ones, whose moves between halves take three; and every load reads exactly what one earlier
// store wrote, or a part of it, so that the processor can forward it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "des/des_derived.h"

namespace vexo::des::kernel {

namespace x86 {

[[gnu::target("ssse3")]] inline __m128i Load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::target("ssse3")]] inline void Store16(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
[[gnu::target("avx2")]] inline __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2")]] inline void Store32(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// The four SBoxNibbles bytes of one entry in the low lane.
[[gnu::target("ssse3")]] inline __m128i LoadNibbles(std::size_t entry) {
    std::int32_t v;
    std::memcpy(&v, SBoxNibbles[entry].data(), 4);
    return _mm_cvtsi32_si128(v);
}

// The SBoxNibbles entry of every box, two boxes per register: boxes 2w + 1 and 2w + 2 in the low
// word of each 8-byte half of entry[w].
[[gnu::target("ssse3")]] inline void BoxEntries(const std::uint8_t* expanded, __m128i* entry) {
    const __m128i e0 = Load16(expanded), e1 = Load16(expanded + 16), e2 = Load16(expanded + 32);
    // Windows that start at boxes 1, 3, 5 and 7 (bytes 0, 12, 24 and 36).
    const __m128i window[SBoxCount / 2] = {e0, _mm_alignr_epi8(e1, e0, 12), _mm_alignr_epi8(e2, e1, 8),
                                           _mm_srli_si128(e2, 4)};
    const __m128i slots = Load16(BoxSlots.data());
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(SlotWeights.data()));
#pragma GCC unroll 4
    for (std::size_t w = 0; w < SBoxCount / 2; ++w) {
        const __m128i weighted = _mm_sign_epi8(weights, _mm_shuffle_epi8(window[w], slots));
        entry[w] = _mm_sad_epu8(weighted, Load16(SlotBase[w].data()));
    }
}

// Ring positions Start .. Start + 15 of the 32 bytes lo, hi (see RingWindows).
template <std::size_t Start>
[[gnu::target("ssse3")]] inline __m128i Window(__m128i lo, __m128i hi) {
    static_assert(Start < 32);
    if constexpr (Start == 0) return lo;
    else if constexpr (Start < 16) return _mm_alignr_epi8(hi, lo, Start);
    else if constexpr (Start == 16) return hi;
    else return _mm_alignr_epi8(lo, hi, Start - 16);
}

template <const auto& Selection, std::size_t... P>
[[gnu::target("ssse3")]] inline void SelectWindows(std::uint8_t* out, __m128i lo, __m128i hi,
                                                   std::index_sequence<P...>) {
    const auto& w = Selection.Windows;
    (Store16(out + PieceBytes * P,
             _mm_shuffle_epi8(Window<w.Start[P]>(lo, hi), Load16(w.Mask[P].data()))), ...);
}

}  // namespace x86

struct Ssse3 {
    static constexpr KernelId Id = KernelId::Ssse3;

    // out := the permutation Selection of in, one 16-byte output piece at a time.
    template <const auto& Selection>
    [[gnu::target("ssse3")]] static void Select(std::uint8_t* out, const std::uint8_t* in) {
        constexpr std::size_t inPieces = Selection.From / PieceBytes;
        constexpr std::size_t outPieces = (Selection.Size + PieceBytes - 1) / PieceBytes;
        if constexpr (Selection.Windows.Fit) {
            x86::SelectWindows<Selection>(out, x86::Load16(in), x86::Load16(in + PieceBytes),
                                          std::make_index_sequence<outPieces>());
            return;
        }
        const auto& m = Selection.Masks;
        __m128i piece[inPieces];
#pragma GCC unroll 4
        for (std::size_t q = 0; q < inPieces; ++q) piece[q] = x86::Load16(in + PieceBytes * q);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < outPieces; ++p) {
            __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 4
            for (std::size_t q = 0; q < inPieces; ++q)
                if (m.Used[q][p]) acc = _mm_or_si128(acc, _mm_shuffle_epi8(piece[q], x86::Load16(m.Mask[q][p].data())));
            x86::Store16(out + PieceBytes * p, acc);
        }
    }

    template <std::size_t N>
    [[gnu::target("ssse3")]] static void Copy(std::uint8_t* target, const std::uint8_t* source) {
        static_assert(N % PieceBytes == 0);
#pragma GCC unroll 4
        for (std::size_t i = 0; i < N; i += PieceBytes) x86::Store16(target + i, x86::Load16(source + i));
    }

    template <std::size_t N>
    [[gnu::target("ssse3")]] static void Xor(std::uint8_t* target, const std::uint8_t* source) {
        static_assert(N % PieceBytes == 0);
#pragma GCC unroll 4
        for (std::size_t i = 0; i < N; i += PieceBytes)
            x86::Store16(target + i, _mm_xor_si128(x86::Load16(target + i), x86::Load16(source + i)));
    }

    // Each byte of the text copied to eight bytes (SpreadSource), masked with its bit
    // (SpreadBit) and clamped to 1.
    [[gnu::target("ssse3")]] static void Spread(const std::uint16_t* units, std::uint8_t* bits) {
        const __m128i text = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(units));
        const __m128i bit = x86::Load16(SpreadBit.data()), one = _mm_set1_epi8(1);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < 4; ++p) {
            const __m128i spread = _mm_shuffle_epi8(text, x86::Load16(SpreadSource.data() + PieceBytes * p));
            x86::Store16(bits + PieceBytes * p, _mm_min_epu8(_mm_and_si128(spread, bit), one));
        }
    }

    // Each piece reversed, its bits shifted to the top of their bytes and read with movemask.
    [[gnu::target("ssse3")]] static void Pack(const std::uint8_t* bits, std::uint16_t* units) {
        const __m128i reverse = x86::Load16(ReversePiece.data());
#pragma GCC unroll 4
        for (std::size_t u = 0; u < 4; ++u) {
            const __m128i v = _mm_slli_epi16(_mm_shuffle_epi8(x86::Load16(bits + PieceBytes * u), reverse), 7);
            units[u] = static_cast<std::uint16_t>(_mm_movemask_epi8(v));
        }
    }

    // sbox := the S-box outputs; the eight SBoxNibbles entries are read one at a time.
    [[gnu::target("ssse3")]] static void Substitute(const std::uint8_t* expanded, std::uint8_t* sbox) {
        __m128i entry[SBoxCount / 2];
        x86::BoxEntries(expanded, entry);
        __m128i nibbles[SBoxCount];
#pragma GCC unroll 4
        for (std::size_t w = 0; w < SBoxCount / 2; ++w) {
            nibbles[2 * w] = x86::LoadNibbles(static_cast<std::size_t>(_mm_extract_epi16(entry[w], 0)));
            nibbles[2 * w + 1] = x86::LoadNibbles(static_cast<std::size_t>(_mm_extract_epi16(entry[w], 4)));
        }
        x86::Store16(sbox, _mm_unpacklo_epi64(_mm_unpacklo_epi32(nibbles[0], nibbles[1]),
                                              _mm_unpacklo_epi32(nibbles[2], nibbles[3])));
        x86::Store16(sbox + 16, _mm_unpacklo_epi64(_mm_unpacklo_epi32(nibbles[4], nibbles[5]),
                                                   _mm_unpacklo_epi32(nibbles[6], nibbles[7])));
    }
};

// The SSSE3 kernel with two changes: the S-box entries are fetched with two gathers of four,
// and the 64-bit permutations (IP and its inverse, once per block) use 32-byte shuffles; vpshufb
// shuffles each 16-byte half on its own, so each input piece is loaded into both halves.
struct Avx2 : Ssse3 {
    static constexpr KernelId Id = KernelId::Avx2;

    template <const auto& Selection>
    [[gnu::target("avx2")]] static void Select(std::uint8_t* out, const std::uint8_t* in) {
        constexpr std::size_t inPieces = Selection.From / PieceBytes;
        constexpr std::size_t outPieces = (Selection.Size + PieceBytes - 1) / PieceBytes;
        if constexpr (outPieces % 2 != 0 || inPieces < 4) {
            Ssse3::Select<Selection>(out, in);
        } else {
            const auto& m = Selection.Masks;
            __m256i piece[inPieces];
#pragma GCC unroll 4
            for (std::size_t q = 0; q < inPieces; ++q)
                piece[q] = _mm256_broadcastsi128_si256(x86::Load16(in + PieceBytes * q));
#pragma GCC unroll 4
            for (std::size_t p = 0; p < outPieces; p += 2) {
                __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 4
                for (std::size_t q = 0; q < inPieces; ++q)
                    if (m.Used[q][p] || m.Used[q][p + 1])
                        acc = _mm256_or_si256(acc, _mm256_shuffle_epi8(piece[q], x86::Load32(m.Mask[q][p].data())));
                x86::Store32(out + PieceBytes * p, acc);
            }
        }
    }

    [[gnu::target("avx2")]] static void Spread(const std::uint16_t* units, std::uint8_t* bits) {
        const __m256i text = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(units)));
        const __m256i bit = x86::Load32(SpreadBit.data()), one = _mm256_set1_epi8(1);
#pragma GCC unroll 2
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i spread = _mm256_shuffle_epi8(text, x86::Load32(SpreadSource.data() + 32 * k));
            x86::Store32(bits + 32 * k, _mm256_min_epu8(_mm256_and_si256(spread, bit), one));
        }
    }

    [[gnu::target("avx2")]] static void Pack(const std::uint8_t* bits, std::uint16_t* units) {
        const __m256i reverse = x86::Load32(ReversePiece.data());
#pragma GCC unroll 2
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i v = _mm256_slli_epi16(_mm256_shuffle_epi8(x86::Load32(bits + 32 * k), reverse), 7);
            // Units 2k and 2k + 1 in the low and high half: the order of the units in memory.
            const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
            std::memcpy(units + 2 * k, &mask, sizeof mask);
        }
    }

    [[gnu::target("avx2")]] static void Substitute(const std::uint8_t* expanded, std::uint8_t* sbox) {
        __m128i entry[SBoxCount / 2];
        x86::BoxEntries(expanded, entry);
        const auto* table = reinterpret_cast<const int*>(SBoxNibbles.data());
        // The entries of boxes 1..4 and 5..8 as four 32-bit lanes each.
        x86::Store16(sbox, _mm_i32gather_epi32(table, _mm_packus_epi32(entry[0], entry[1]), 4));
        x86::Store16(sbox + 16, _mm_i32gather_epi32(table, _mm_packus_epi32(entry[2], entry[3]), 4));
    }
};

}  // namespace vexo::des::kernel
