// Wmd5 against libcrypto's MD5: for any message, MD5String and MD5Update in pieces split at
// fuzzer-chosen points (zero-length pieces included) give libcrypto's digest, MD5DigestToHex
// writes it as 32 uppercase hex digits, and MD5Final leaves only zero bytes in the context.
//
// Input: a byte n (mod 9), n split offsets (two bytes each, high byte first, taken modulo the
// message length + 1), then the message.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "libcrypto_oracle.h"
#include "md5/wmd5.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vexo::fuzz::Hex;
    vexo::fuzz::Input input(data, size);
    std::vector<std::uint16_t> offsets(input.Byte() % 9u);
    for (auto& o : offsets) o = input.Unit();
    const std::string message = input.Rest();
    std::vector<std::size_t> cuts;
    for (auto o : offsets) cuts.push_back(o % (message.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(message.size());

    const auto expected = vexo::fuzz::LibcryptoMd5(message);
    const std::string context = " for message " + Hex(message);

    vexo::md5::MD5Digest whole;
    vexo::md5::MD5String(message, whole);
    VEXO_FUZZ_CHECK(whole == expected, "MD5String " + Hex(whole) + ", libcrypto " + Hex(expected) + context);

    vexo::md5::MD5_CTX running;
    vexo::md5::MD5Init(running);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        vexo::md5::MD5Update(running, bytes + at, static_cast<std::uint32_t>(cut - at));
        at = cut;
    }
    vexo::md5::MD5Digest pieces;
    vexo::md5::MD5Final(running, pieces);
    VEXO_FUZZ_CHECK(pieces == expected, "in pieces " + Hex(pieces) + ", libcrypto " + Hex(expected) + context);

    const vexo::md5::MD5_CTX zero{};
    VEXO_FUZZ_CHECK(std::memcmp(&running, &zero, sizeof zero) == 0, "context not zeroed by MD5Final" + context);

    const std::string hex = vexo::md5::MD5DigestToHex(whole);
    VEXO_FUZZ_CHECK(hex == Hex(expected), "MD5DigestToHex " + hex + context);
    return 0;
}
