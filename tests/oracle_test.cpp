// Differential tests against OpenSSL's libcrypto (native build only): DES on random key texts
// and blocks, MD5 on random messages.
#define OPENSSL_SUPPRESS_DEPRECATED  // DES_ecb_encrypt is the low-level oracle we want
#include <openssl/des.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>

#include "des/des.h"
#include "md5/wmd5.h"
#include "support/test_util.h"

namespace vexo {
namespace {

// The DES key a key text stands for: the low bytes of its first eight units, "?" (0x3F) for
// units it lacks.
void KeyBytesOf(const std::u16string& keyText, DES_cblock& key) {
    for (std::size_t i = 0; i < 8; ++i)
        key[i] = i < keyText.size() ? static_cast<unsigned char>(keyText[i] & 0xFF) : 0x3F;
}

TEST(OracleDes, RandomKeyTextsAndBlocksMatchLibcrypto) {
    std::mt19937_64 rng(0x46'3);
    std::uniform_int_distribution<int> length(0, 12), unit(0, 0xFFFF), byte(0, 0xFF);
    for (int trial = 0; trial < 2000; ++trial) {
        std::u16string keyText;
        const int n = length(rng);
        for (int i = 0; i < n; ++i)  // half the keys have high bytes set
            keyText += static_cast<char16_t>(trial % 2 ? unit(rng) : byte(rng));
        DES_cblock key;
        KeyBytesOf(keyText, key);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&key, &schedule);
        des::TDes des(keyText);
        for (int block = 0; block < 50; ++block) {
            std::vector<std::uint8_t> plain(8);
            for (auto& b : plain) b = static_cast<std::uint8_t>(byte(rng));
            DES_cblock in, enc, dec;
            std::copy(plain.begin(), plain.end(), in);
            DES_ecb_encrypt(&in, &enc, &schedule, DES_ENCRYPT);
            DES_ecb_encrypt(&in, &dec, &schedule, DES_DECRYPT);
            const auto text = test::BlockTextFromBytes(plain);
            ASSERT_EQ(test::UnitsHex(des.EncryptBlock(text, 4)), test::ToHex(enc)) << "key " << test::ToHex(key);
            ASSERT_EQ(test::UnitsHex(des.DecryptBlock(text, 4)), test::ToHex(dec)) << "key " << test::ToHex(key);
        }
    }
}

TEST(OracleMd5, RandomMessagesMatchLibcrypto) {
    std::mt19937 rng(1321);
    std::uniform_int_distribution<int> length(0, 10000), byte(0, 0xFF);
    for (int trial = 0; trial < 1000; ++trial) {
        std::string message(static_cast<std::size_t>(trial < 200 ? trial : length(rng)), '\0');
        for (auto& c : message) c = static_cast<char>(byte(rng));
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), expected, &size, EVP_md5(), nullptr), 1);
        md5::MD5Digest digest;
        md5::MD5String(message, digest);
        ASSERT_EQ(test::ToHex(digest), test::ToHex(std::vector<unsigned char>(expected, expected + size)))
            << "length " << message.size();
    }
}

}  // namespace
}  // namespace vexo
