// The MD5 message digest of RFC 1321, in the shape of the RFC's reference code.
//
// MD5 is broken as a cryptographic hash; here it is only the checksum in front of an
// encrypted configuration string, kept for compatibility with existing strings.
//
//   | operation      | does                                                            |
//   |----------------|-----------------------------------------------------------------|
//   | MD5Init        | state := the RFC's initial words, count := 0, buffer := zeros   |
//   | MD5Update      | takes in Length more bytes (any length, zero included)          |
//   | MD5Final       | pads, writes the 16-byte digest, then zeroes the whole context  |
//   | MD5String      | the digest of a whole byte string                               |
//   | MD5DigestToHex | 32 uppercase hexadecimal characters, high half of byte 0 first  |
//   | BytesToHex     | the same text form for any bytes                                |
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexo::md5 {

// The running context of one digest. After MD5Final every byte of it is zero and it must be
// initialised again before another use.
struct MD5_CTX {
    std::uint32_t state[4];   // chaining values A, B, C, D
    std::uint32_t count[2];   // number of input bits so far, modulo 2^64, low word first
    std::uint8_t buffer[64];  // input not yet compressed: the first (count / 8) mod 64 bytes
};

// The 16 digest bytes: A, B, C, D of the final state, each least significant byte first.
using MD5Digest = std::array<std::uint8_t, 16>;

void MD5Init(MD5_CTX& Context);
void MD5Update(MD5_CTX& Context, const std::uint8_t* Input, std::uint32_t Length);
void MD5Final(MD5_CTX& Context, MD5Digest& Digest);
// The compression function applied to one 64-byte block; adds its result into state.
void MD5Transform(MD5_CTX& Context, const std::uint8_t* Block);

// Digest of every byte of Input (a byte string: any byte, zero included); an empty Input gives
// the digest of the empty message.
// Inputs beyond 4 GiB are taken in as several updates.
void MD5String(const std::string& Input, MD5Digest& Digest);
std::string MD5DigestToHex(MD5Digest Digest);
// Two uppercase hexadecimal digits per byte, the high half first: the digest's text form, which
// the tool's hex form of an encrypted string (cli/text_format.h) shares.
std::string BytesToHex(std::string_view Bytes);

}  // namespace vexo::md5
