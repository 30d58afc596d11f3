// Files whose encryption is known without the code under test: the variable-plaintext rows of
// the DES known-answer vectors (data/des-ecb.tsv, FIPS 46-3 / NIST SP 800-17 structure), which
// all share the key 0101010101010101. Electronic codebook makes any sequence of those blocks
// encrypt to the same sequence of their cipher blocks, so files of any length can be built with
// their cipher text alongside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "des_ecb_vectors.h"
#include "support/test_util.h"

namespace vexo::test {

// The key text whose eight low bytes are 01 01 01 01 01 01 01 01.
inline const std::string kKnownKey(8, '\x01');

struct KnownFile {
    std::string plain, cipher;
};

// The 64 variable-plaintext blocks in table order (512 bytes) and their cipher blocks.
inline const KnownFile& KnownBlocks() {
    static const KnownFile blocks = [] {
        KnownFile f;
        for (const auto& row : ReadVectors(kDesEcbVectors)) {
            if (row["set"] != "variable-plaintext") continue;
            const auto p = FromHex(row["plaintext"]);
            const auto c = FromHex(row["ciphertext"]);
            f.plain.append(p.begin(), p.end());
            f.cipher.append(c.begin(), c.end());
        }
        return f;
    }();
    return blocks;
}

// A file of `size` bytes: the known blocks over and over, then a tail of size mod 8 bytes
// ("tail..." cut short) that both forms share.
inline KnownFile MakeKnownFile(std::size_t size) {
    const KnownFile& b = KnownBlocks();
    const std::size_t whole = size / 8 * 8;
    KnownFile f;
    f.plain.reserve(size);
    f.cipher.reserve(size);
    while (f.plain.size() < whole) {
        const std::size_t n = std::min(b.plain.size(), whole - f.plain.size());
        f.plain.append(b.plain, 0, n);
        f.cipher.append(b.cipher, 0, n);
    }
    const std::string tail = std::string("tail!!!").substr(0, size - whole);
    f.plain += tail;
    f.cipher += tail;
    return f;
}

}  // namespace vexo::test
