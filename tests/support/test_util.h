// Helpers shared by the tests: hex text, tab-separated vector files, block and key texts.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::test {

inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
    auto nibble = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        throw std::invalid_argument("not a hex digit");
    };
    if (hex.size() % 2) throw std::invalid_argument("odd hex length");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

template <class Bytes>
std::string ToHex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (auto b : bytes) {
        const auto v = static_cast<std::uint8_t>(b);
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// Rows of a tab-separated file: lines starting with '#' and the header line are skipped.
inline std::vector<std::vector<std::string>> ReadTsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in{std::string(text)};
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (header) { header = false; continue; }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Eight key bytes, one per unit in the low bytes (high bytes as given).
inline std::u16string KeyTextFromBytes(const std::vector<std::uint8_t>& key, char16_t high = 0) {
    std::u16string t;
    for (auto b : key) t += static_cast<char16_t>(high << 8 | b);
    return t;
}

// Eight bytes paired into four units, the earlier byte of each pair in the high half.
inline std::u16string BlockTextFromBytes(const std::vector<std::uint8_t>& bytes) {
    std::u16string t;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        t += static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
    return t;
}

inline std::vector<std::uint8_t> BytesFromBlockText(const std::u16string& t) {
    std::vector<std::uint8_t> out;
    for (char16_t u : t) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    }
    return out;
}

inline std::string UnitsHex(const std::u16string& t) { return ToHex(BytesFromBlockText(t)); }

}  // namespace vexo::test
