// Shared by the DLL tests: the fixture that needs the loaded DLL, and checks of a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dll_host.h"
#include "support/test_util.h"

namespace vexo::test {

class DllTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DllComplete()) << "VexoCryptFile.dll or borlndmm.dll not loaded"; }
};

// The callee removed exactly its stack arguments and kept EBX, ESI, EDI and EBP.
inline ::testing::AssertionResult Balanced(const CallResult& r) {
    if (r.balanced()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ESP moved by " << r.espDelta << " bytes, callee-saved registers "
                                         << (r.preserved ? "kept" : "changed");
}

inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// --- what the configuration-string operations answer ----------------------------------------

// Code page 936 bytes of the messages.
// 没有传入加密源文件数据。 - no source data for encryption was passed in
inline const std::string kEncryptNoSource =
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";
// 没有传入解密源文件数据。 - no source data for decryption was passed in
inline const std::string kDecryptNoSource =
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";
// 解密源文件时校验码检查不一致。 - decrypting, the checksum does not match
inline const std::string kDecryptChecksum =
    "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2"
    "\xA1\xA3";
// 解密源文件时失败。 - decrypting the source failed
inline const std::string kDecryptFailed = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3";

// MD5("abc") in uppercase hex (RFC 1321, A.5): "abc" is shorter than a block, so its cipher
// bytes are "abc" itself under any key.
inline const std::string kAbcEncrypted = "900150983CD24FB0D6963F7D28E17F72abc";

// Two whole blocks and a tail of three, under an ASCII key (the same DES key under every code
// page), computed outside this project: `openssl enc -des-ecb -nopad -K 66696C65206B6579` over
// the first 16 bytes, the tail unchanged; the checksum is Python's hashlib.md5 of the 19
// cipher bytes in uppercase hex.
inline const std::string kPlain = "0123456789abcdefXYZ";
inline constexpr char kFileKey[] = "file key";  // DES key 66 69 6C 65 20 6B 65 79
inline const std::string kCipher = HexBytes("DC00C7AC751887BCE4264E7D2E5E3B0858595A");
inline const std::string kEncryptedPlain = "8B12E03AAF3CD34435F6297317D8440C" + kCipher;

inline constexpr std::uint16_t kMessageCodePage = 936;

// The ANSI code page of the process, which Output carries in its header.
inline std::uint16_t AnsiCodePage() { return static_cast<std::uint16_t>(GetACP()); }

// A string the library made: one block with reference count 1, element size 1, the given
// code page, the length of `bytes`, and a zero after them.
inline ::testing::AssertionResult IsLibraryString(const char* s, const std::string& bytes, std::uint16_t codePage) {
    if (s == nullptr) return ::testing::AssertionFailure() << "null";
    const StrHeader h = HeaderOf(s);
    if (h.codePage != codePage || h.elemSize != 1 || h.refCount != 1 ||
        h.length != static_cast<std::int32_t>(bytes.size()) || s[bytes.size()] != '\0' ||
        std::string(s, bytes.size()) != bytes)
        return ::testing::AssertionFailure()
               << "code page " << h.codePage << ", element size " << h.elemSize << ", reference count " << h.refCount
               << ", length " << h.length << ", bytes " << ToHex(Bytes(s)) << " (want " << ToHex(bytes) << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace vexo::test
