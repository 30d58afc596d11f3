// Enciphers the worked example of FIPS 46-3 (key 133457799BBCDFF1, block 0123456789ABCDEF) and
// prints the cipher block and its decryption.
#include <cstdio>

#include "des/des.h"

int main() {
    const std::u16string key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const std::u16string block = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    vexo::des::TDes des(key);
    const auto cipher = des.EncryptBlock(block, 4);
    const auto plain = des.DecryptBlock(cipher, 4);
    std::printf("cipher %04X%04X%04X%04X\nplain  %04X%04X%04X%04X\n", cipher[0], cipher[1], cipher[2], cipher[3],
                plain[0], plain[1], plain[2], plain[3]);
    return cipher == std::u16string{0x85E8, 0x1354, 0x0F0A, 0xB405} && plain == block ? 0 : 1;
}
