// Enciphers N blocks with one TDes; run under callgrind twice with different N to get the
// instructions of one EncryptBlock call: (Ir(N2) - Ir(N1)) / (N2 - N1).
//
//   des_block_count N [portable|ssse3|avx2|avx512]
//
// Without a kernel name EncryptBlock runs the processor's best kernel; with one, that kernel
// (through the test access of des_probe.h), so that each can be counted on one machine.
// Valgrind runs no AVX-512 code and reports a processor without it, so callgrind counts the
// other kernels only; see the README for counting avx512.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "des/des.h"
#include "des/des_probe.h"

int main(int argc, char** argv) {
    using vexo::des::TDesKernelProbe;
    const long n = argc > 1 ? std::atol(argv[1]) : 1000;
    const char* name = argc > 2 ? argv[2] : nullptr;
    const TDesKernelProbe::NamedKernel* named = nullptr;
    for (const auto& k : TDesKernelProbe::Kernels)
        if (name && strcasecmp(name, k.name) == 0) named = &k;
    if (name && !named) {
        std::fprintf(stderr, "usage: des_block_count N [portable|ssse3|avx2|avx512]\n");
        return 2;
    }
    const auto kernel = named ? named->id : TDesKernelProbe::KernelId::Portable;
    if (name && !vexo::des::kernel::Supports(kernel)) {
        std::fprintf(stderr, "des_block_count: %s is not available on this processor\n", name);
        return 2;
    }
    vexo::des::TDes des(u"count key");
    std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    for (long i = 0; i < n; ++i)
        block = name ? TDesKernelProbe::EncryptBlock(des, kernel, block, 4) : des.EncryptBlock(block, 4);
    std::printf("%04X%04X%04X%04X\n", block[0], block[1], block[2], block[3]);
    return 0;
}
