// TDes against libcrypto's DES: for any key text and any sequence of blocks, EncryptBlock and
// DecryptBlock on one object give libcrypto's DES-ECB encryption and decryption of the block,
// under the key made of the low bytes of the key text's first eight units ("?" for missing ones).
//
// Input: a key length byte (mod 13 units), that many key units (two bytes each, high byte
// first), then records of 9 bytes until the input ends:
//   op byte: bit 0 decrypt; (op >> 1) % 5 the count of units read (0 to 4);
//            (op >> 4) % 4 more units that the text holds beyond the count, up to four units
//   8 bytes: the block, paired into four units, the earlier byte in the high half
// Units beyond the count must not be read: the block they stand for is taken as zero there.
#include <algorithm>
#include <cstdint>
#include <string>

#include "des/des.h"
#include "fuzz_support.h"
#include "libcrypto_oracle.h"

namespace {

using vexo::fuzz::Block;
using vexo::fuzz::Hex;
using vexo::fuzz::UnitsHex;

std::u16string UnitsOf(const Block& bytes, std::size_t units) {
    std::u16string text;
    for (std::size_t u = 0; u < units; ++u) text += static_cast<char16_t>(bytes[2 * u] << 8 | bytes[2 * u + 1]);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexo::fuzz::Input input(data, size);
    std::u16string keyText;
    for (int n = input.Byte() % 13; n > 0; --n) keyText += static_cast<char16_t>(input.Unit());
    const std::string keyContext = " key text " + UnitsHex(keyText);

    vexo::des::TDes des(keyText);
    vexo::fuzz::LibcryptoDes oracle(vexo::fuzz::KeyBytesOf(keyText));
    for (std::string record = input.Bytes(9); record.size() == 9; record = input.Bytes(9)) {
        const auto op = static_cast<std::uint8_t>(record[0]);
        const bool decrypt = op & 1;
        const std::size_t count = (op >> 1) % 5u;
        const std::size_t units = std::min<std::size_t>(4, count + ((op >> 4) % 4u));
        Block bytes;
        for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(record[1 + i]);

        const std::u16string text = UnitsOf(bytes, units);
        const std::u16string result = decrypt ? des.DecryptBlock(text, static_cast<std::int32_t>(count))
                                              : des.EncryptBlock(text, static_cast<std::int32_t>(count));
        Block read{};  // the bytes of the units that count, zero beyond
        for (std::size_t i = 0; i < 2 * count; ++i) read[i] = bytes[i];
        const Block expected = oracle.Run(read, !decrypt);
        VEXO_FUZZ_CHECK(result.size() == 4 && UnitsHex(result) == Hex(expected),
                        std::string(decrypt ? "DecryptBlock(" : "EncryptBlock(") + UnitsHex(text) + ", " +
                            std::to_string(count) + ") = " + UnitsHex(result) + ", libcrypto " + Hex(expected) +
                            keyContext);
    }
    return 0;
}
