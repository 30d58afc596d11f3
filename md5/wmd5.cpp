#include "md5/wmd5.h"

#include <cstring>

namespace vexo::md5 {

namespace {

// The final block's fill: 0x80 and 63 zero bytes, of which MD5Final uses the first 1 to 64.
constexpr std::uint8_t Padding[64] = {0x80};

constexpr char HexDigits[] = "0123456789ABCDEF";

// RFC 1321 reads and writes words least significant byte first, on every processor.
inline std::uint32_t DecodeLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void EncodeLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t RotateLeft(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The four rounds' step functions: a := b + ((a + f(b, c, d) + x + t) <<< s). In each step b is
// the value the step before has just computed, so each f is written to need b as late as
// possible: the sum a + x + t, and every part of f that does not involve b, is ready earlier.
//
// F(b, c, d) = (b & c) | (~b & d) is d ^ (b & (c ^ d)): one operation less, c ^ d early.
template <unsigned S>
inline void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t xt) {
    a = b + RotateLeft(a + xt + (d ^ (b & (c ^ d))), S);
}
// G(b, c, d) = (b & d) | (c & ~d): the two terms never share a bit, so they may be added instead,
// and c & ~d joins the sum before b is known.
template <unsigned S>
inline void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t xt) {
    a = b + RotateLeft(a + xt + (c & ~d) + (b & d), S);
}
template <unsigned S>
inline void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t xt) {
    a = b + RotateLeft(a + xt + (b ^ (c ^ d)), S);
}
template <unsigned S>
inline void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t xt) {
    a = b + RotateLeft(a + xt + (c ^ (b | ~d)), S);
}

// Rotation amounts of RFC 1321, by round and step within the group of four.
constexpr unsigned S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr unsigned S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr unsigned S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr unsigned S41 = 6, S42 = 10, S43 = 15, S44 = 21;

}  // namespace

void MD5Init(MD5_CTX& Context) {
    Context.state[0] = 0x67452301u;
    Context.state[1] = 0xEFCDAB89u;
    Context.state[2] = 0x98BADCFEu;
    Context.state[3] = 0x10325476u;
    Context.count[0] = Context.count[1] = 0;
    std::memset(Context.buffer, 0, sizeof Context.buffer);
}

void MD5Update(MD5_CTX& Context, const std::uint8_t* Input, std::uint32_t Length) {
    std::uint32_t index = (Context.count[0] >> 3) & 0x3Fu;
    const std::uint32_t bits = Length << 3;
    Context.count[0] += bits;
    if (Context.count[0] < bits) Context.count[1]++;
    Context.count[1] += Length >> 29;

    const std::uint32_t partLen = 64 - index;
    std::uint32_t i = 0;
    if (Length >= partLen) {
        std::memcpy(&Context.buffer[index], Input, partLen);
        MD5Transform(Context, Context.buffer);
        // Whole blocks straight from the caller's input, without copying.
        for (i = partLen; i + 63 < Length; i += 64) MD5Transform(Context, &Input[i]);
        index = 0;
    }
    if (Length > i) std::memcpy(&Context.buffer[index], &Input[i], Length - i);
}

void MD5Final(MD5_CTX& Context, MD5Digest& Digest) {
    std::uint8_t bits[8];
    EncodeLE32(bits, Context.count[0]);
    EncodeLE32(bits + 4, Context.count[1]);
    const std::uint32_t index = (Context.count[0] >> 3) & 0x3Fu;
    const std::uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(Context, Padding, padLen);
    MD5Update(Context, bits, 8);
    for (std::size_t w = 0; w < 4; ++w) EncodeLE32(&Digest[4 * w], Context.state[w]);
    std::memset(&Context, 0, sizeof Context);
}

void MD5Transform(MD5_CTX& Context, const std::uint8_t* Block) {
    // Message word k, decoded where it is used (each is read four times) rather than copied
    // into a local array first.
    const auto x = [Block](std::size_t k) { return DecodeLE32(Block + 4 * k); };
    std::uint32_t a = Context.state[0], b = Context.state[1], c = Context.state[2], d = Context.state[3];

    // clang-format off
    // round 1
    FF<S11>(a, b, c, d, x( 0) + 0xD76AA478u); FF<S12>(d, a, b, c, x( 1) + 0xE8C7B756u);
    FF<S13>(c, d, a, b, x( 2) + 0x242070DBu); FF<S14>(b, c, d, a, x( 3) + 0xC1BDCEEEu);
    FF<S11>(a, b, c, d, x( 4) + 0xF57C0FAFu); FF<S12>(d, a, b, c, x( 5) + 0x4787C62Au);
    FF<S13>(c, d, a, b, x( 6) + 0xA8304613u); FF<S14>(b, c, d, a, x( 7) + 0xFD469501u);
    FF<S11>(a, b, c, d, x( 8) + 0x698098D8u); FF<S12>(d, a, b, c, x( 9) + 0x8B44F7AFu);
    FF<S13>(c, d, a, b, x(10) + 0xFFFF5BB1u); FF<S14>(b, c, d, a, x(11) + 0x895CD7BEu);
    FF<S11>(a, b, c, d, x(12) + 0x6B901122u); FF<S12>(d, a, b, c, x(13) + 0xFD987193u);
    FF<S13>(c, d, a, b, x(14) + 0xA679438Eu); FF<S14>(b, c, d, a, x(15) + 0x49B40821u);
    // round 2
    GG<S21>(a, b, c, d, x( 1) + 0xF61E2562u); GG<S22>(d, a, b, c, x( 6) + 0xC040B340u);
    GG<S23>(c, d, a, b, x(11) + 0x265E5A51u); GG<S24>(b, c, d, a, x( 0) + 0xE9B6C7AAu);
    GG<S21>(a, b, c, d, x( 5) + 0xD62F105Du); GG<S22>(d, a, b, c, x(10) + 0x02441453u);
    GG<S23>(c, d, a, b, x(15) + 0xD8A1E681u); GG<S24>(b, c, d, a, x( 4) + 0xE7D3FBC8u);
    GG<S21>(a, b, c, d, x( 9) + 0x21E1CDE6u); GG<S22>(d, a, b, c, x(14) + 0xC33707D6u);
    GG<S23>(c, d, a, b, x( 3) + 0xF4D50D87u); GG<S24>(b, c, d, a, x( 8) + 0x455A14EDu);
    GG<S21>(a, b, c, d, x(13) + 0xA9E3E905u); GG<S22>(d, a, b, c, x( 2) + 0xFCEFA3F8u);
    GG<S23>(c, d, a, b, x( 7) + 0x676F02D9u); GG<S24>(b, c, d, a, x(12) + 0x8D2A4C8Au);
    // round 3
    HH<S31>(a, b, c, d, x( 5) + 0xFFFA3942u); HH<S32>(d, a, b, c, x( 8) + 0x8771F681u);
    HH<S33>(c, d, a, b, x(11) + 0x6D9D6122u); HH<S34>(b, c, d, a, x(14) + 0xFDE5380Cu);
    HH<S31>(a, b, c, d, x( 1) + 0xA4BEEA44u); HH<S32>(d, a, b, c, x( 4) + 0x4BDECFA9u);
    HH<S33>(c, d, a, b, x( 7) + 0xF6BB4B60u); HH<S34>(b, c, d, a, x(10) + 0xBEBFBC70u);
    HH<S31>(a, b, c, d, x(13) + 0x289B7EC6u); HH<S32>(d, a, b, c, x( 0) + 0xEAA127FAu);
    HH<S33>(c, d, a, b, x( 3) + 0xD4EF3085u); HH<S34>(b, c, d, a, x( 6) + 0x04881D05u);
    HH<S31>(a, b, c, d, x( 9) + 0xD9D4D039u); HH<S32>(d, a, b, c, x(12) + 0xE6DB99E5u);
    HH<S33>(c, d, a, b, x(15) + 0x1FA27CF8u); HH<S34>(b, c, d, a, x( 2) + 0xC4AC5665u);
    // round 4
    II<S41>(a, b, c, d, x( 0) + 0xF4292244u); II<S42>(d, a, b, c, x( 7) + 0x432AFF97u);
    II<S43>(c, d, a, b, x(14) + 0xAB9423A7u); II<S44>(b, c, d, a, x( 5) + 0xFC93A039u);
    II<S41>(a, b, c, d, x(12) + 0x655B59C3u); II<S42>(d, a, b, c, x( 3) + 0x8F0CCC92u);
    II<S43>(c, d, a, b, x(10) + 0xFFEFF47Du); II<S44>(b, c, d, a, x( 1) + 0x85845DD1u);
    II<S41>(a, b, c, d, x( 8) + 0x6FA87E4Fu); II<S42>(d, a, b, c, x(15) + 0xFE2CE6E0u);
    II<S43>(c, d, a, b, x( 6) + 0xA3014314u); II<S44>(b, c, d, a, x(13) + 0x4E0811A1u);
    II<S41>(a, b, c, d, x( 4) + 0xF7537E82u); II<S42>(d, a, b, c, x(11) + 0xBD3AF235u);
    II<S43>(c, d, a, b, x( 2) + 0x2AD7D2BBu); II<S44>(b, c, d, a, x( 9) + 0xEB86D391u);
    // clang-format off

    Context.state[0] += a;
    Context.state[1] += b;
    Context.state[2] += c;
    Context.state[3] += d;
}

void MD5String(const std::string& Input, MD5Digest& Digest) {
    MD5_CTX context;
    MD5Init(context);
    const auto* p = reinterpret_cast<const std::uint8_t*>(Input.data());
    std::size_t left = Input.size();
    // A configuration string is below 2^31 bytes where the library hands it over; larger inputs
    // of the C++ interface are taken in 1 GiB at a time so the 32-bit length never wraps.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    do {
        const std::size_t n = left < kPiece ? left : kPiece;
        MD5Update(context, p, static_cast<std::uint32_t>(n));
        p += n;
        left -= n;
    } while (left != 0);
    MD5Final(context, Digest);
}

std::string MD5DigestToHex(MD5Digest Digest) {
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(Digest.data()), Digest.size()));
}

std::string BytesToHex(std::string_view Bytes) {
    std::string result;
    result.reserve(2 * Bytes.size());
    for (const char c : Bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        result += HexDigits[byte >> 4];
        result += HexDigits[byte & 15];
    }
    return result;
}

}  // namespace vexo::md5
