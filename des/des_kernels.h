// The kernels of the block transform: the byte moves behind each step of TDes, written once per
// instruction set. Every kernel works on the same one-byte-per-bit arrays and gives the same
// bytes; they differ only in how many bytes one instruction moves.
//
//   | kernel   | processors                     | permutations                 | S-box index, lookup   |
//   |----------|--------------------------------|------------------------------|-----------------------|
//   | Portable | any (the SSE2 baseline on x86) | index table, a byte at a time | multiply; 8 loads    |
//   | Ssse3    | x86 with SSSE3                 | pshufb per 16-byte piece     | psignb+psadbw; 8 loads |
//   | Avx2     | x86 with AVX2 (and OS support) | as Ssse3; IP, IP^-1 32 bytes | as Ssse3; 2 gathers   |
//
// Instructions per EncryptBlock (callgrind, x86-64): Portable about 8,600, Ssse3 about 2,000,
// Avx2 about 1,400.
//
// BestKernel is picked at start-up (cpuid, and xgetbv for the AVX state); TDes runs every step
// of a call with it. The entry points take and return plain byte pointers only, so no vector
// type crosses from code built for one instruction set into code built for another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "des/des_derived.h"

namespace vexo::des::kernel {

enum class KernelId { Portable, Ssse3, Avx2 };

// The fastest kernel this processor and operating system can run.
KernelId DetectBestKernel() noexcept;
// The kernel TDes runs: DetectBestKernel(), found while the program or library starts. Code that
// runs before that, in another unit's static initialiser, reads Portable, which every processor
// can run.
extern const KernelId BestKernel;
// Whether this processor can run the kernel (the portable one always).
bool Supports(KernelId id) noexcept;

// Loads eight bytes as a number, byte k at bits 8k..8k+7, on every processor.
inline std::uint64_t LoadLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < 8; ++k) v |= std::uint64_t{p[k]} << (8 * k);
    return v;
}

struct Portable {
    static constexpr KernelId Id = KernelId::Portable;

    // out[i] := in[Index[i]] for every entry of the table, unrolled. The arrays never overlap.
    template <const auto& Selection>
    static void Select(std::uint8_t* __restrict out, const std::uint8_t* __restrict in) {
#pragma GCC unroll 64
        for (std::size_t i = 0; i < Selection.Index.size(); ++i) out[i] = in[Selection.Index[i]];
    }

    // target[i] := source[i] for i < N.
    template <std::size_t N>
    static void Copy(std::uint8_t* target, const std::uint8_t* source) {
        std::memcpy(target, source, N);
    }

    // target[i] ^= source[i] for i < N. The arrays never overlap, so the compiler may use its
    // widest registers without checking.
    template <std::size_t N>
    static void Xor(std::uint8_t* __restrict target, const std::uint8_t* __restrict source) {
        for (std::size_t i = 0; i < N; ++i) target[i] = static_cast<std::uint8_t>(target[i] ^ source[i]);
    }

    // bits[16u .. 16u+15] := the bits of units[u], most significant first.
    static void Spread(const std::uint16_t* units, std::uint8_t* bits) {
        for (std::size_t u = 0; u < 4; ++u) {
            std::memcpy(bits + 16 * u, ByteBits[units[u] >> 8].data(), 8);
            std::memcpy(bits + 16 * u + 8, ByteBits[units[u] & 0xFFu].data(), 8);
        }
    }

    // units[u] := bits[16u .. 16u+15] read as a number, most significant bit first.
    static void Pack(const std::uint8_t* bits, std::uint16_t* units) {
        for (std::size_t u = 0; u < 4; ++u) {
            const auto high = (LoadLE64(bits + 16 * u) * EightBitGather) >> 56;
            const auto low = (LoadLE64(bits + 16 * u + 8) * EightBitGather) >> 56;
            units[u] = static_cast<std::uint16_t>(high << 8 | low);
        }
    }

    // sbox[4b .. 4b+3] := the four bits of box b + 1 at the six bits expanded[6b .. 6b+5].
    static void Substitute(const std::uint8_t* __restrict expanded, std::uint8_t* __restrict sbox) {
#pragma GCC unroll 8
        for (std::size_t b = 0; b < SBoxCount; ++b) {
            // Eight bytes from box b on; the last box reads from two bytes earlier so that the
            // load stays inside the 48 bytes, and drops those two bytes again.
            const std::size_t at = b < SBoxCount - 1 ? 6 * b : 6 * b - 2;
            const std::uint64_t v = LoadLE64(expanded + at) >> (8 * (6 * b - at));
            const auto index = static_cast<std::size_t>((v * SixBitGather) >> SixBitShift);
            std::memcpy(sbox + 4 * b, SBoxNibbles[64 * b + index].data(), 4);
        }
    }
};

}  // namespace vexo::des::kernel

#if defined(__x86_64__) || defined(__i386__)
#include "des/des_kernels_x86.h"
#endif
