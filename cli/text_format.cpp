#include "cli/text_format.h"

#include <array>
#include <cstdint>

#include "library/crypt_unit.h"

namespace vexo::cli {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The characters of a text form that count: without CR and LF, and without the spaces and tabs
// at the end.
std::string Significant(std::string_view text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    text = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n') kept += c;
    return kept;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Value 0-63 of each base64 character, -1 for everything else ("=" included).
constexpr std::array<int, 256> Base64Values() {
    std::array<int, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    return values;
}
constexpr std::array<int, 256> kBase64Values = Base64Values();

}  // namespace

std::string ToHex(std::string_view bytes) { return BytesToHex(bytes); }

std::optional<std::string> FromHex(std::string_view form) {
    const std::string text = Significant(form);
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::string ToBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        // Up to three bytes as one 24-bit group, first byte highest; missing bytes are zero.
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j) text += j <= n ? kBase64Alphabet[group >> (18 - 6 * j) & 0x3F] : '=';
    }
    return text;
}

std::optional<std::string> FromBase64(std::string_view form) {
    const std::string text = Significant(form);
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // "=" may fill the last one or two places of the last group only.
        std::size_t padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int v = 0;
            if (j < 4 - padding) {
                v = kBase64Values[static_cast<unsigned char>(text[i + j])];
                if (v < 0) return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        // The bits of the last character that the padding leaves over are zero, as ToBase64
        // writes them: otherwise two texts would read as the same bytes.
        if ((group & ((1u << (8 * padding)) - 1)) != 0) return std::nullopt;
        for (std::size_t j = 0; j < 3 - padding; ++j) bytes += static_cast<char>(group >> (16 - 8 * j) & 0xFF);
    }
    return bytes;
}

}  // namespace vexo::cli
