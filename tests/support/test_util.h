// Helpers shared by the tests: hex text, tab-separated vector files, block and key texts.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// The same bytes as a string.
inline std::string HexBytes(std::string_view hex) {
    const std::vector<std::uint8_t> bytes = FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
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

// One row of a vector file of tests/data, its fields found by the names of their columns.
class VectorRow {
public:
    VectorRow(std::shared_ptr<const std::vector<std::string>> columns, std::vector<std::string> fields)
        : columns_(std::move(columns)), fields_(std::move(fields)) {}
    // The field in the column of that name; std::out_of_range when the file has no such column.
    const std::string& operator[](std::string_view column) const {
        for (std::size_t i = 0; i < columns_->size(); ++i)
            if ((*columns_)[i] == column) return fields_[i];
        throw std::out_of_range("no column '" + std::string(column) + "' in the vector file");
    }

private:
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<std::string> fields_;
};

// The rows of a vector file of tests/data: tab-separated, lines starting with '#' skipped, the
// first other line naming the columns. A row with more or fewer fields than there are columns
// raises std::invalid_argument, so a damaged file fails the tests that read it.
inline std::vector<VectorRow> ReadVectors(std::string_view text) {
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        return fields;
    };
    std::shared_ptr<const std::vector<std::string>> columns;
    std::vector<VectorRow> rows;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto fields = split(line);
        if (!columns) {
            columns = std::make_shared<const std::vector<std::string>>(std::move(fields));
            continue;
        }
        if (fields.size() != columns->size())
            throw std::invalid_argument("a row of " + std::to_string(fields.size()) + " fields under " +
                                        std::to_string(columns->size()) + " columns: " + line);
        rows.emplace_back(columns, std::move(fields));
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
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) t += static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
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

// Whether the bytes that held an object of type T, built from `args`, still hold `key` once the
// object is destroyed. A key text of up to seven units is kept inside the object itself.
template <class T, class... Args>
bool KeyLeftBehind(const std::u16string& key, Args&&... args) {
    // Zeroed first, so that the padding the object never writes reads as zeros afterwards.
    alignas(T) unsigned char storage[sizeof(T)] = {};
    T* object = new (storage) T(std::forward<Args>(args)...);
    object->~T();
    const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
    return bytes.find(std::string_view(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(char16_t))) !=
           std::string_view::npos;
}

}  // namespace vexo::test
