// Helpers shared by the fuzz targets: the input taken apart into fields, a check that stops the
// run with a message, and hexadecimal text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_util.h"

namespace vexo::fuzz {

// Prints where and what failed, then aborts: libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void Fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
    std::abort();
}

// A fuzzer's input read front to back as fields. Past the end, a byte reads as 0 and a byte
// string as shorter or empty, so every input, the empty one included, is a valid input.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Two bytes, the first in the high half.
    std::uint16_t Unit() {
        const unsigned high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    // The next n bytes, or as many as are left.
    std::string Bytes(std::size_t n) {
        n = std::min(n, size_ - position_);
        std::string out(reinterpret_cast<const char*>(data_ + position_), n);
        position_ += n;
        return out;
    }
    std::string Rest() { return Bytes(size_ - position_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The tests' hexadecimal text: uppercase, two digits per byte, the high half first; UnitsHex
// four digits per 16-bit unit.
template <class Bytes>
std::string Hex(const Bytes& bytes) {
    return test::ToHex(bytes);
}
using test::UnitsHex;

}  // namespace vexo::fuzz

// VEXO_FUZZ_CHECK(condition, detail): `detail` (a std::string) is built only when the check fails.
// A macro, so that the message names the file, the line and the condition's text.
#define VEXO_FUZZ_CHECK(condition, detail)                                              \
    do {                                                                                \
        if (!(condition)) ::vexo::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)
