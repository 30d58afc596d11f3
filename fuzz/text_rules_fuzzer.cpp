// The text rules: PadText against a simple model; the stamp and the temporary name of an
// in-place operation; the last path delimiter and the folder part under the Windows rules
// (backslash and colon, the lead bytes 0x81 to 0xFE of code page 936) and the POSIX rules ("/").
//
// Input: a width byte (signed), a flags byte (bit 0 PadRight, bits 1-2 the fill length in
// units), the fill units (two bytes each, high byte first), the local time (year: two bytes,
// then month, day, hour, minute, second: a byte each, millisecond: two bytes; each taken into
// its range), then the rest R. R is the path as bytes, and paired into units (the earlier byte
// in the high half, an odd last byte alone) the text that is padded.
#include <cstdint>
#include <string>
#include <vector>

#include "des/des.h"
#include "fuzz_support.h"
#include "library/crypt_unit.h"
#include "platform/paths.h"

namespace {

using vexo::fuzz::Hex;
using vexo::fuzz::UnitsHex;
using vexo::platform::PathRules;

// PadText as described: cut to Width, then whole fills at the chosen end until Width is
// reached; an empty fill is one space; a width of zero or less gives the empty text.
std::u16string ModelPadText(const std::u16string& text, std::u16string fill, std::int32_t width, bool padRight) {
    if (fill.empty()) fill = u" ";
    if (width <= 0) return {};
    std::u16string result = text;
    const auto w = static_cast<std::size_t>(width);
    if (result.size() > w) result.erase(w);
    while (result.size() < w) result = padRight ? result + fill : fill + result;
    return result;
}

bool WindowsDelimiter(char c) { return c == '\\' || c == ':'; }
bool Cp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool PosixDelimiter(char c) { return c == '/'; }
bool NoLeadByte(unsigned char) { return false; }

// Where the characters of `path` start: a lead byte with a byte after it starts a two-byte
// character; every other byte is a character of its own.
std::vector<bool> CharacterStarts(const std::string& path, const PathRules& rules) {
    std::vector<bool> starts(path.size() + 1, false);
    for (std::size_t i = 0; i < path.size();) {
        starts[i] = true;
        i += rules.IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size() ? 2 : 1;
    }
    starts[path.size()] = true;
    return starts;
}

// A byte that is a single-byte character and a delimiter.
bool IsDelimiterAt(const std::string& path, std::size_t i, const std::vector<bool>& starts, const PathRules& rules) {
    const bool single = starts[i] && starts[i + 1];
    return single && rules.IsDelimiter(path[i]);
}

void CheckPathRules(const std::string& path, const PathRules& rules, const char* name) {
    const std::string context = std::string(" under the ") + name + " rules for path " + Hex(path);
    const std::vector<bool> starts = CharacterStarts(path, rules);

    const std::size_t last = vexo::platform::LastDelimiter(path, rules);
    if (last == std::string::npos) {
        for (std::size_t i = 0; i < path.size(); ++i)
            VEXO_FUZZ_CHECK(!IsDelimiterAt(path, i, starts, rules),
                            "delimiter at " + std::to_string(i) + " missed" + context);
    } else {
        VEXO_FUZZ_CHECK(last < path.size() && IsDelimiterAt(path, last, starts, rules),
                        "no delimiter character at " + std::to_string(last) + context);
        for (std::size_t i = last + 1; i < path.size(); ++i)
            VEXO_FUZZ_CHECK(!IsDelimiterAt(path, i, starts, rules),
                            "a later delimiter at " + std::to_string(i) + " than " + std::to_string(last) + context);
    }

    // The folder part ends at the last delimiter, and keeps it where dropping it would change the
    // folder: after a colon ("C:"), at the start ("\", "/") and after another delimiter ("C:\").
    const std::string folder = vexo::platform::FolderPart(path, rules);
    VEXO_FUZZ_CHECK(path.compare(0, folder.size(), folder) == 0,
                    "folder part " + Hex(folder) + " is no prefix" + context);
    VEXO_FUZZ_CHECK(starts[folder.size()], "folder part " + Hex(folder) + " splits a character" + context);
    if (last == std::string::npos) {
        VEXO_FUZZ_CHECK(folder.empty(), "folder part " + Hex(folder) + " without a delimiter" + context);
    } else {
        const bool keep = path[last] == ':' || last == 0 || IsDelimiterAt(path, last - 1, starts, rules);
        VEXO_FUZZ_CHECK(folder.size() == (keep ? last + 1 : last), "folder part " + Hex(folder) + context);
    }
}

int Digits(const std::string& s, std::size_t at, std::size_t n) { return std::stoi(s.substr(at, n)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexo::fuzz::Input input(data, size);
    const auto width = static_cast<std::int8_t>(input.Byte());
    const std::uint8_t flags = input.Byte();
    const bool padRight = flags & 1;
    std::u16string fill;
    for (int n = (flags >> 1) & 3; n > 0; --n) fill += static_cast<char16_t>(input.Unit());
    vexo::platform::LocalTime when{};
    when.year = input.Unit() % 10000;
    when.month = input.Byte() % 12 + 1;
    when.day = input.Byte() % 31 + 1;
    when.hour = input.Byte() % 24;
    when.minute = input.Byte() % 60;
    when.second = input.Byte() % 60;
    when.millisecond = input.Unit() % 1000;
    const std::string path = input.Rest();

    std::u16string text;
    for (std::size_t i = 0; i < path.size(); i += 2) {
        const unsigned high = static_cast<unsigned char>(path[i]);
        text += static_cast<char16_t>(i + 1 < path.size() ? high << 8 | static_cast<unsigned char>(path[i + 1]) : high);
    }
    const std::u16string padded = vexo::des::PadText(text, fill, width, padRight);
    const std::u16string expected = ModelPadText(text, fill, width, padRight);
    VEXO_FUZZ_CHECK(padded == expected, "PadText(" + UnitsHex(text) + ", " + UnitsHex(fill) + ", " +
                                            std::to_string(width) + ", " + std::to_string(padRight) +
                                            ") = " + UnitsHex(padded) + ", expected " + UnitsHex(expected));

    // The stamp: 17 digits that read back as the time.
    const std::string stamp = vexo::platform::Stamp(when);
    VEXO_FUZZ_CHECK(stamp.size() == 17 && stamp.find_first_not_of("0123456789") == std::string::npos, "stamp " + stamp);
    VEXO_FUZZ_CHECK(Digits(stamp, 0, 4) == when.year && Digits(stamp, 4, 2) == when.month &&
                        Digits(stamp, 6, 2) == when.day && Digits(stamp, 8, 2) == when.hour &&
                        Digits(stamp, 10, 2) == when.minute && Digits(stamp, 12, 2) == when.second &&
                        Digits(stamp, 14, 3) == when.millisecond,
                    "stamp " + stamp + " does not read back");

    // The temporary name: the folder part with its delimiter, "tmp_", the stamp, "_", the file
    // name; 22 bytes longer than the path. Natively "/" is the only delimiter.
    const std::string name = vexo::platform::TemporaryName(path, when);
    const std::size_t slash = path.rfind('/');
    const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
    VEXO_FUZZ_CHECK(name.size() == path.size() + 22, "temporary name " + Hex(name) + " for " + Hex(path));
    VEXO_FUZZ_CHECK(name.compare(0, cut, path, 0, cut) == 0 && name.compare(cut, 22, "tmp_" + stamp + "_") == 0 &&
                        name.compare(cut + 22, std::string::npos, path, cut) == 0,
                    "temporary name " + Hex(name) + " for " + Hex(path));

    CheckPathRules(path, PathRules{&WindowsDelimiter, &Cp936LeadByte}, "Windows (936)");
    const PathRules posix{&PosixDelimiter, &NoLeadByte};
    CheckPathRules(path, posix, "POSIX");
    VEXO_FUZZ_CHECK(vexo::platform::LastDelimiter(path) == vexo::platform::LastDelimiter(path, posix) &&
                        vexo::platform::FolderPart(path) == vexo::platform::FolderPart(path, posix),
                    "the system's rules are not the POSIX rules for " + Hex(path));
    return 0;
}
