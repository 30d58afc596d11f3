// GetEncryptCfg then GetDecryptCfg on any plain configuration string and key: encryption answers
// true with 32 + n bytes (the libcrypto MD5 of the cipher bytes in uppercase hex, then the
// cipher bytes, whose last n mod 8 are the plain tail), and decryption answers 1 with the plain
// bytes. Where the key's bytes are ASCII, the cipher bytes are libcrypto's DES-ECB of the whole
// blocks; a key with a zero byte encrypts as its bytes before that zero.
//
// Input: a key length byte k, k key bytes, then the plain string.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "libcrypto_oracle.h"
#include "library/crypt_unit.h"

namespace {

using vexo::fuzz::Block;
using vexo::fuzz::Hex;

const std::string kOutputBefore = "output before the call";
const std::string kMessageBefore = "message before the call";

bool IsAscii(const std::string& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The encrypted file layout with libcrypto's DES: whole blocks enciphered, the tail unchanged.
std::string LibcryptoCipherBytes(const std::string& plain, const std::string& keyBytes) {
    std::u16string keyText;
    for (char c : keyBytes) keyText += static_cast<char16_t>(static_cast<unsigned char>(c));
    vexo::fuzz::LibcryptoDes des(vexo::fuzz::KeyBytesOf(keyText));
    std::string out = plain;
    for (std::size_t at = 0; at + 8 <= plain.size(); at += 8) {
        Block in;
        for (std::size_t i = 0; i < 8; ++i) in[i] = static_cast<std::uint8_t>(plain[at + i]);
        const Block enc = des.Run(in, true);
        for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<char>(enc[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexo::fuzz::Input input(data, size);
    const std::string key = input.Bytes(input.Byte());
    const std::string plain = input.Rest();
    const std::string context = " for plain " + Hex(plain) + " key " + Hex(key);

    std::string encrypted = kOutputBefore;
    std::string message = kMessageBefore;
    const bool ok = vexo::GetEncryptCfg(plain, key, encrypted, message);
    if (plain.empty()) {
        VEXO_FUZZ_CHECK(!ok && encrypted == kOutputBefore && message != kMessageBefore, "empty source" + context);
        return 0;
    }
    VEXO_FUZZ_CHECK(ok, "encryption failed: " + Hex(message) + context);
    VEXO_FUZZ_CHECK(message == kMessageBefore, "ErrorMessage changed on success" + context);
    VEXO_FUZZ_CHECK(encrypted.size() == 32 + plain.size(), "length " + std::to_string(encrypted.size()) + context);
    const std::string cipher = encrypted.substr(32);
    VEXO_FUZZ_CHECK(encrypted.substr(0, 32) == vexo::fuzz::ChecksumOf(cipher), "checksum " + Hex(encrypted) + context);
    const std::size_t tail = plain.size() % 8;
    VEXO_FUZZ_CHECK(cipher.substr(cipher.size() - tail) == plain.substr(plain.size() - tail),
                    "tail changed: " + Hex(cipher) + context);

    // Only the bytes before the first zero byte of the key count.
    const std::string effectiveKey = key.substr(0, key.find('\0'));
    if (IsAscii(effectiveKey)) {
        const std::string expected = LibcryptoCipherBytes(plain, effectiveKey);
        VEXO_FUZZ_CHECK(cipher == expected, "cipher " + Hex(cipher) + ", libcrypto " + Hex(expected) + context);
    }
    if (effectiveKey.size() != key.size()) {
        std::string shortKeyResult;
        std::string unused;
        VEXO_FUZZ_CHECK(vexo::GetEncryptCfg(plain, effectiveKey, shortKeyResult, unused) && shortKeyResult == encrypted,
                        "bytes after the key's zero byte changed the result" + context);
    }

    std::string decrypted = kOutputBefore;
    const std::int32_t code = vexo::GetDecryptCfg(encrypted, key, decrypted, message);
    VEXO_FUZZ_CHECK(code == 1, "decryption answered " + std::to_string(code) + ": " + Hex(message) + context);
    VEXO_FUZZ_CHECK(message == kMessageBefore, "ErrorMessage changed on success" + context);
    VEXO_FUZZ_CHECK(decrypted == plain, "decrypted " + Hex(decrypted) + context);
    return 0;
}
