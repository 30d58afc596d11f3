// Enciphers N blocks with one TDes; run under callgrind twice with different N to get the
// instructions of one EncryptBlock call: (Ir(N2) - Ir(N1)) / (N2 - N1).
//
//   des_block_count N [portable|ssse3|avx2]
//
// Without a kernel name EncryptBlock runs the processor's best kernel; with one, that kernel
// (through the test access of des_probe.h), so that each can be counted on one machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "des/des.h"
#include "des/des_probe.h"

int main(int argc, char** argv) {
    using vexo::des::kernel::KernelId;
    const long n = argc > 1 ? std::atol(argv[1]) : 1000;
    const char* name = argc > 2 ? argv[2] : nullptr;
    KernelId kernel = KernelId::Portable;
    if (name && std::strcmp(name, "ssse3") == 0) kernel = KernelId::Ssse3;
    else if (name && std::strcmp(name, "avx2") == 0) kernel = KernelId::Avx2;
    else if (name && std::strcmp(name, "portable") != 0) {
        std::fprintf(stderr, "usage: des_block_count N [portable|ssse3|avx2]\n");
        return 2;
    }
    if (name && !vexo::des::kernel::Supports(kernel)) {
        std::fprintf(stderr, "des_block_count: %s is not available on this processor\n", name);
        return 2;
    }
    vexo::des::TDes des(u"count key");
    std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    for (long i = 0; i < n; ++i)
        block = name ? vexo::des::TDesKernelProbe::EncryptBlock(des, kernel, block, 4) : des.EncryptBlock(block, 4);
    std::printf("%04X%04X%04X%04X\n", block[0], block[1], block[2], block[3]);
    return 0;
}
