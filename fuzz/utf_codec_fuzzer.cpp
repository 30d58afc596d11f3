// The platform layer's lossless UTF-8 <-> UTF-16 codec: Utf8ToUtf16Lossless (widen) agrees with
// a reference decoder written from RFC 3629's table of well-formed byte sequences, in which a
// byte that begins none widens alone to U+DC00 + byte; Utf16ToUtf8Lossless (narrow) undoes
// widen for any bytes; widen undoes narrow for any UTF-16 without lone surrogates, narrow's
// bytes being well-formed UTF-8 that the reference decoder reads as that text.
//
// Input: the bytes, read as the bytes that are widened, and paired into 16-bit units (the
// earlier byte high, an odd last byte alone) as the text that is narrowed, each lone surrogate
// there replaced by the unit with its bit 0x2000 set, U+F800..U+FFFF, no surrogate.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "platform/platform_internal.h"

namespace {

using vexo::fuzz::Hex;
using vexo::fuzz::UnitsHex;
using vexo::platform::detail::Utf16ToUtf8Lossless;
using vexo::platform::detail::Utf8ToUtf16Lossless;

// A well-formed sequence by its first byte, as RFC 3629 section 4 writes UTF8-2, UTF8-3 and
// UTF8-4: the range of the lead byte, the range of the second byte, and the length; every
// further byte is 80..BF.
struct Sequence {
    std::uint8_t leadLow, leadHigh, secondLow, secondHigh;
    std::size_t length;
};
constexpr Sequence kSequences[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

std::uint8_t At(const std::string& bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// The length of the well-formed sequence at `i`, or 0 when none begins there.
std::size_t WellFormedAt(const std::string& bytes, std::size_t i) {
    if (At(bytes, i) < 0x80) return 1;
    for (const Sequence& s : kSequences) {
        if (At(bytes, i) < s.leadLow || At(bytes, i) > s.leadHigh) continue;
        if (i + s.length > bytes.size()) return 0;
        if (At(bytes, i + 1) < s.secondLow || At(bytes, i + 1) > s.secondHigh) return 0;
        for (std::size_t k = 2; k < s.length; ++k)
            if (At(bytes, i + k) < 0x80 || At(bytes, i + k) > 0xBF) return 0;
        return s.length;
    }
    return 0;
}

// The code point of a well-formed sequence of `length` bytes at `i`: the lead byte's low
// 7 - length bits (all 7 for one byte), then six bits from each further byte.
char32_t ValueAt(const std::string& bytes, std::size_t i, std::size_t length) {
    char32_t v = length == 1 ? At(bytes, i) : At(bytes, i) & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) v = v << 6 | (At(bytes, i + k) & 0x3Fu);
    return v;
}

std::u16string ReferenceWiden(const std::string& bytes, bool& wellFormed) {
    std::u16string out;
    wellFormed = true;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = WellFormedAt(bytes, i);
        if (n == 0) {
            wellFormed = false;
            out += static_cast<char16_t>(0xDC00 + At(bytes, i));
            ++i;
            continue;
        }
        const char32_t v = ValueAt(bytes, i, n);
        if (v >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(v);
        }
        i += n;
    }
    return out;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The units of `bytes`, two bytes each, with every lone surrogate moved out of the surrogates.
std::u16string TextWithoutLoneSurrogates(const std::string& bytes) {
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        text += static_cast<char16_t>(i + 1 < bytes.size() ? At(bytes, i) << 8 | At(bytes, i + 1) : At(bytes, i));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            text[i] = static_cast<char16_t>(text[i] | 0x2000u);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    bool wellFormed = false;
    const std::u16string widened = Utf8ToUtf16Lossless(bytes);
    const std::u16string expected = ReferenceWiden(bytes, wellFormed);
    VEXO_FUZZ_CHECK(widened == expected, std::string(wellFormed ? "well-formed" : "ill-formed") + " bytes " +
                                             Hex(bytes) + " widen to " + UnitsHex(widened) + ", expected " +
                                             UnitsHex(expected));
    const std::string narrowed = Utf16ToUtf8Lossless(widened);
    VEXO_FUZZ_CHECK(narrowed == bytes,
                    "bytes " + Hex(bytes) + " widen to " + UnitsHex(widened) + ", which narrow to " + Hex(narrowed));

    const std::u16string text = TextWithoutLoneSurrogates(bytes);
    const std::string encoded = Utf16ToUtf8Lossless(text);
    bool encodedWellFormed = false;
    const std::u16string decoded = ReferenceWiden(encoded, encodedWellFormed);
    VEXO_FUZZ_CHECK(encodedWellFormed && decoded == text,
                    "text " + UnitsHex(text) + " narrows to " + Hex(encoded) + ", which reads as " + UnitsHex(decoded));
    const std::u16string back = Utf8ToUtf16Lossless(encoded);
    VEXO_FUZZ_CHECK(back == text,
                    "text " + UnitsHex(text) + " narrows to " + Hex(encoded) + ", which widens to " + UnitsHex(back));
    return 0;
}
