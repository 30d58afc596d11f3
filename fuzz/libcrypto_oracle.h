// The reference results the fuzz targets compare with: OpenSSL's libcrypto, which shares no
// code with the library.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED  // DES_ecb_encrypt is the low-level oracle we want
#include <openssl/des.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace vexo::fuzz {

using Block = std::array<std::uint8_t, 8>;

// The DES key a key text stands for: the low bytes of its first eight units, "?" (0x3F) for the
// units it lacks.
inline Block KeyBytesOf(const std::u16string& keyText) {
    Block key;
    for (std::size_t i = 0; i < 8; ++i)
        key[i] = i < keyText.size() ? static_cast<std::uint8_t>(keyText[i] & 0xFF) : std::uint8_t{0x3F};
    return key;
}

// One DES block in ECB mode under the 8 key bytes (parity bits ignored).
class LibcryptoDes {
public:
    explicit LibcryptoDes(const Block& key) {
        DES_cblock k;
        for (std::size_t i = 0; i < 8; ++i) k[i] = key[i];
        DES_set_key_unchecked(&k, &schedule_);
    }
    Block Run(const Block& in, bool encrypt) {
        DES_cblock input, output;
        for (std::size_t i = 0; i < 8; ++i) input[i] = in[i];
        DES_ecb_encrypt(&input, &output, &schedule_, encrypt ? DES_ENCRYPT : DES_DECRYPT);
        Block out;
        for (std::size_t i = 0; i < 8; ++i) out[i] = output[i];
        return out;
    }

private:
    DES_key_schedule schedule_;
};

// The 16 bytes of MD5 over `bytes`.
inline std::array<std::uint8_t, 16> LibcryptoMd5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16) {
        std::fprintf(stderr, "libcrypto: EVP_Digest(MD5) failed\n");
        std::abort();
    }
    std::array<std::uint8_t, 16> out;
    for (std::size_t i = 0; i < 16; ++i) out[i] = digest[i];
    return out;
}

// The checksum in front of an encrypted configuration string: the MD5 of the cipher bytes as
// 32 uppercase hexadecimal digits.
inline std::string ChecksumOf(const std::string& cipher) { return Hex(LibcryptoMd5(cipher)); }

}  // namespace vexo::fuzz
