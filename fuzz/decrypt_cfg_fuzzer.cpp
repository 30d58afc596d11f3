// GetDecryptCfg on any source under any key: it never crashes or raises, answers 1, 0 or -1 as
// the checksum decides, writes Output only when it answers 1 and ErrorMessage only otherwise.
//
// Input: a flags byte, a key length byte k, k key bytes, then the rest R.
//   flags bit 0 clear: the source is R as it stands (nearly always a checksum mismatch)
//   flags bit 0 set:   the source is R's correct checksum followed by R, so that decryption
//                      runs on arbitrary payloads; with bit 1 also set the checksum is written
//                      in lowercase, which must not pass (unless it holds no letter)
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "libcrypto_oracle.h"
#include "library/crypt_unit.h"

namespace {

using vexo::fuzz::ChecksumOf;
using vexo::fuzz::Hex;

const std::string kOutputBefore = "output before the call";
const std::string kMessageBefore = "message before the call";

// The answer the checksum rule gives: nothing to decrypt is 0, a mismatch -1, otherwise 1.
std::int32_t ExpectedCode(const std::string& source) {
    if (source.empty()) return 0;
    const std::string payload = source.size() > 32 ? source.substr(32) : std::string();
    if (source.substr(0, 32) != ChecksumOf(payload)) return -1;
    return payload.empty() ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexo::fuzz::Input input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::string key = input.Bytes(input.Byte());
    std::string source = input.Rest();
    if (flags & 1) {
        std::string checksum = ChecksumOf(source);
        if (flags & 2)
            for (char& c : checksum) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        source = checksum + source;
    }

    std::string output = kOutputBefore;
    std::string message = kMessageBefore;
    const std::int32_t code = vexo::GetDecryptCfg(source, key, output, message);
    const std::int32_t expected = ExpectedCode(source);
    VEXO_FUZZ_CHECK(code == expected, "answer " + std::to_string(code) + ", expected " + std::to_string(expected) +
                                          " for source " + Hex(source) + " key " + Hex(key));
    if (code != 1) {
        VEXO_FUZZ_CHECK(output == kOutputBefore, "Output changed on failure: " + Hex(output));
        VEXO_FUZZ_CHECK(message != kMessageBefore && !message.empty(), "no message for answer " + std::to_string(code));
        return 0;
    }

    VEXO_FUZZ_CHECK(message == kMessageBefore, "ErrorMessage changed on success: " + Hex(message));
    const std::string payload = source.substr(32);
    VEXO_FUZZ_CHECK(output.size() == payload.size(),
                    "plain length " + std::to_string(output.size()) + " for payload " + std::to_string(payload.size()));
    const std::size_t tail = payload.size() % 8;
    VEXO_FUZZ_CHECK(output.substr(output.size() - tail) == payload.substr(payload.size() - tail),
                    "tail changed: " + Hex(output));
    // Encryption is deterministic and undoes decryption block by block, so encrypting the plain
    // string again under the same key gives back the source exactly.
    std::string again;
    std::string unused;
    VEXO_FUZZ_CHECK(vexo::GetEncryptCfg(output, key, again, unused), "re-encryption failed: " + Hex(unused));
    VEXO_FUZZ_CHECK(again == source, "re-encrypted " + Hex(again) + " from source " + Hex(source));
    return 0;
}
