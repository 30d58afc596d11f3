// Enciphers N blocks with one TDes; run under callgrind twice with different N to get the
// instructions of one EncryptBlock call: (Ir(N2) - Ir(N1)) / (N2 - N1).
#include <cstdio>
#include <cstdlib>

#include "des/des.h"

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000;
    vexo::des::TDes des(u"count key");
    std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    for (long i = 0; i < n; ++i) block = des.EncryptBlock(block, 4);
    std::printf("%04X%04X%04X%04X\n", block[0], block[1], block[2], block[3]);
    return 0;
}
