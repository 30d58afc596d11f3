// The kernels of the block transform: the byte moves behind each step of TDes, written once per
// instruction set. Every kernel works on the same one-byte-per-bit arrays and gives the same
// bytes; they differ only in how many bytes one instruction moves.
//
//   | kernel   | processors                          | permutations                  | S-box index, lookup       |
//   |----------|-------------------------------------|-------------------------------|---------------------------|
//   | Portable | any (the SSE2 baseline on x86)      | index table, a byte at a time | multiply; 8 loads         |
//   | Ssse3    | x86 with SSSE3                      | pshufb per 16-byte piece      | movemasks; 8 loads        |
//   | Avx2     | x86 with AVX2 (and OS support)      | as Ssse3, VEX-encoded         | as Ssse3                  |
//   | Avx512   | x86 with AVX-512 F, VL, BW (and OS) | as Ssse3, EVEX-encoded        | as Ssse3; ORs by vpternlog |
//
// Instructions per EncryptBlock (x86-64), one block at a time: Portable about 6,300, Ssse3
// about 1,630, Avx2 about 1,380 (callgrind), Avx512 about 1,410 (single-stepped under gdb,
// bench/step_count.py, since valgrind runs no AVX-512 code; that count gives the others two
// instructions more than callgrind); README, Performance, has the counts as they are now.
// Each kernel runs several blocks in lockstep (its Lanes; TDes::EncryptBlocks), in 32-bit x86
// code with rounds laid out by hand (x86::RoundsByHand), and the kernel chosen for each ABI is
// the one measured fastest there (kFastestFirst, des_kernels.cpp).
//
// A kernel hands a bit array from step to step as a value of its own type Bits<N> (the bytes
// themselves for Portable, 16-byte registers for the others); TDes stores each into its field
// as well. BestKernel is picked at start-up (cpuid, and xgetbv for the AVX and AVX-512 register
// state); TDes runs every step of a call with it, inlined into one function compiled for that
// kernel's instruction set, so no vector value crosses into code built for another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "des/des_derived.h"

namespace vexo::des::kernel {

enum class KernelId { Portable, Ssse3, Avx2, Avx512 };

// The kernels other than Portable, fastest first, as measured for the ABI of this build.
std::span<const KernelId> FastestFirst() noexcept;
// The fastest kernel this processor and operating system can run: the first of FastestFirst()
// that it supports, else Portable.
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
    // How many blocks TDes::EncryptBlocks runs in lockstep with this kernel: 2 (measured on
    // Zen 5, x86-64: 800 ns a block alone, 740 two at once; more are faster still, 600 ns at 6,
    // but each lane adds a whole copy of the rounds' code).
    static constexpr std::size_t Lanes = 2;
    // Whether blocks in lockstep run rounds laid out by hand (the 32-bit x86 kernels).
    static constexpr bool RoundsByHand = false;

    // The value of an N-element bit array as a step hands it to the next: here the bytes
    // themselves.
    template <std::size_t N>
    using Bits = std::array<std::uint8_t, N>;

    template <std::size_t N>
    static Bits<N> Load(const std::uint8_t* bits) {
        Bits<N> v;
        std::memcpy(v.data(), bits, N);
        return v;
    }
    template <std::size_t N>
    static void Store(std::uint8_t* bits, const Bits<N>& v) {
        std::memcpy(bits, v.data(), N);
    }

    // out[i] := in[Index[i]] for every entry of the table, unrolled.
    template <const auto& Selection>
    static Bits<Selection.Size> Select(const Bits<Selection.From>& in) {
        Bits<Selection.Size> out;
#pragma GCC unroll 64
        for (std::size_t i = 0; i < Selection.Size; ++i) out[i] = in[Selection.Index[i]];
        return out;
    }

    // a[i] ^ b[i] for i < N.
    template <std::size_t N>
    static Bits<N> Xor(const Bits<N>& a, const Bits<N>& b) {
        Bits<N> v;
        for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
        return v;
    }

    // Elements 1 to 32 (Half 0) or 33 to 64 (Half 1) of a 64-element array, and the two put
    // back together.
    template <std::size_t H>
    static Bits<32> Half(const Bits<64>& v) {
        Bits<32> h;
        std::memcpy(h.data(), v.data() + 32 * H, 32);
        return h;
    }
    static Bits<64> Join(const Bits<32>& first, const Bits<32>& second) {
        Bits<64> v;
        std::memcpy(v.data(), first.data(), 32);
        std::memcpy(v.data() + 32, second.data(), 32);
        return v;
    }

    // Elements 16u .. 16u+15 := the bits of units[u], most significant first.
    static Bits<64> Spread(const char16_t* units) {
        Bits<64> bits;
        for (std::size_t u = 0; u < 4; ++u) {
            std::memcpy(bits.data() + 16 * u, ByteBits[units[u] >> 8].data(), 8);
            std::memcpy(bits.data() + 16 * u + 8, ByteBits[units[u] & 0xFFu].data(), 8);
        }
        return bits;
    }

    // units[u] := elements 16u .. 16u+15 read as a number, most significant bit first.
    static void Pack(const Bits<64>& bits, char16_t* units) {
        for (std::size_t u = 0; u < 4; ++u) {
            const auto high = (LoadLE64(bits.data() + 16 * u) * EightBitGather) >> 56;
            const auto low = (LoadLE64(bits.data() + 16 * u + 8) * EightBitGather) >> 56;
            units[u] = static_cast<char16_t>(high << 8 | low);
        }
    }

    // Elements 4b .. 4b+3 := the four bits of box b + 1 at the six bits expanded[6b .. 6b+5].
    template <bool InGroup>
    static Bits<32> Substitute(const Bits<48>& expanded) {
        Bits<32> sbox;
#pragma GCC unroll 8
        for (std::size_t b = 0; b < SBoxCount; ++b) {
            // Eight bytes from box b on; the last box reads from two bytes earlier so that the
            // load stays inside the 48 bytes, and drops those two bytes again.
            const std::size_t at = b < SBoxCount - 1 ? 6 * b : 6 * b - 2;
            const std::uint64_t v = LoadLE64(expanded.data() + at) >> (8 * (6 * b - at));
            const auto index = static_cast<std::size_t>((v * SixBitGather) >> SixBitShift);
            std::memcpy(sbox.data() + 4 * b, SBoxNibbles[64 * b + index].data(), 4);
        }
        return sbox;
    }
};

}  // namespace vexo::des::kernel

#if defined(__x86_64__) || defined(__i386__)
#include "des/des_kernels_x86.h"
#endif
