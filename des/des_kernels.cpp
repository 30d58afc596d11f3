#include "des/des_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vexo::des::kernel {

namespace {

#if defined(__x86_64__) || defined(__i386__)

struct X86Features {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512 = false;  // AVX512F, AVX512VL and AVX512BW, with their register state saved
};

// SSSE3: cpuid 1, ecx bit 9. AVX2: cpuid 7.0, ebx bit 5, usable only when the operating system
// saves the 256-bit registers: cpuid 1 ecx bit 27 (OSXSAVE) and bit 28 (AVX), and XCR0 with
// the SSE and AVX state bits (1 and 2) set. AVX512F, AVX512BW, AVX512VL: cpuid 7.0, ebx bits 16,
// 30 and 31; their EVEX code uses the opmask registers and the upper sixteen vector registers,
// usable only when XCR0 also has the opmask, ZMM_Hi256 and Hi16_ZMM state bits (5, 6 and 7).
X86Features ReadFeatures() noexcept {
    X86Features f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    f.ssse3 = (ecx >> 9 & 1u) != 0;
    const bool osxsave = (ecx >> 27 & 1u) != 0, avx = (ecx >> 28 & 1u) != 0;
    if (!osxsave || !avx) return f;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    static_cast<void>(xcr0High);
    if ((xcr0 & 6u) != 6u) return f;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return f;
    f.avx2 = (ebx >> 5 & 1u) != 0;
    const bool avx512f = (ebx >> 16 & 1u) != 0, avx512bw = (ebx >> 30 & 1u) != 0, avx512vl = (ebx >> 31 & 1u) != 0;
    f.avx512 = avx512f && avx512bw && avx512vl && (xcr0 & 0xE0u) == 0xE0u;
    return f;
}

const X86Features& Features() noexcept {
    static const X86Features features = ReadFeatures();
    return features;
}

#endif

}  // namespace

bool Supports(KernelId id) noexcept {
    switch (id) {
    case KernelId::Portable: return true;
#if defined(__x86_64__) || defined(__i386__)
    case KernelId::Ssse3: return Features().ssse3;
    case KernelId::Avx2: return Features().avx2 && Features().ssse3;
    case KernelId::Avx512: return Features().avx512 && Features().avx2 && Features().ssse3;
#endif
    default: return false;
    }
}

const KernelId BestKernel = DetectBestKernel();

// The order in which the kernels are tried, fastest first, for the ABI that this code is built
// for. Measured on Zen 5 (AVX-512) with blocks in lockstep, each kernel at its Lanes (the tables
// at Ssse3 in des_kernels_x86.h): x86-64 Avx512 55-58 ns a block, Ssse3 67-70, Avx2 68-72; i386
// (the 32-bit DLL under Wine, four blocks by the rounds laid out by hand) Ssse3 86, Avx2 86,
// Avx512 87. In 32-bit code AVX-512 has eight vector registers, as SSE has, so its reason to be
// (every shuffle mask in a register of its own) is gone, and the VEX forms of Avx2, which spare
// register copies, run no faster there: the kernel with the shortest encoding and the fewest
// requirements comes first.
#if defined(__x86_64__)
constexpr KernelId kFastestFirst[] = {KernelId::Avx512, KernelId::Ssse3, KernelId::Avx2};
#elif defined(__i386__)
constexpr KernelId kFastestFirst[] = {KernelId::Ssse3, KernelId::Avx2, KernelId::Avx512};
#else
constexpr KernelId kFastestFirst[] = {KernelId::Portable};
#endif

std::span<const KernelId> FastestFirst() noexcept { return kFastestFirst; }

KernelId DetectBestKernel() noexcept {
    for (const KernelId id : kFastestFirst)
        if (Supports(id)) return id;
    return KernelId::Portable;
}

}  // namespace vexo::des::kernel
