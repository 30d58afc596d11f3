// The hexadecimal and base64 text forms of the configuration-string verbs. The readers accept
// only what the writers give back: whenever FromHex or FromBase64 takes a text T to bytes B,
// the writer's text of B is T without the ignorable whitespace (for hex, with letters in
// uppercase), and it reads back as B. Whether a text is taken at all follows a model of the
// rules: CR and LF anywhere and spaces and tabs at the end ignored, any other space or tab
// refused, then pairs of hexadecimal digits, or groups of four base64 characters with "=" only
// as the last group's padding and the bits that padding leaves over zero. The writers' text of
// any bytes is libcrypto's base64 and the tests' hexadecimal text, reads back as the bytes, and
// still does when wrapped in lines; a space or tab put before any of its characters is refused.
//
// Input: a wrap width byte w (lines of w characters; 0: one line), a flags byte (bit 0 CRLF
// line ends, else LF; bit 1 spaces and a tab after the text; bit 2 a tab goes inside, else a
// space; bits 3-7, high, and the next byte: where it goes), then the rest, read both as the
// text T and as the bytes B.
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/text_format.h"
#include "fuzz_support.h"

namespace {

using vexo::fuzz::Hex;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The text without what the readers ignore, or nothing when a space or tab stands before a
// character that counts.
std::optional<std::string> WithoutIgnorable(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && std::string_view(" \t\r\n").find(text[end - 1]) != std::string_view::npos) --end;
    std::string kept;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == ' ' || text[i] == '\t') return std::nullopt;
        if (text[i] != '\r' && text[i] != '\n') kept += text[i];
    }
    return kept;
}

bool IsHexText(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Whole groups of four alphabet characters; the last group may end in "=" or "==", and then the
// bits of its last character that the padding leaves over (4 for "==", 2 for "=") are zero.
bool IsBase64Text(const std::string& text) {
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data = text.size() - padding;
    for (std::size_t i = 0; i < data; ++i)
        if (kAlphabet.find(text[i]) == std::string_view::npos) return false;
    if (padding == 0) return true;
    const std::size_t lastValue = kAlphabet.find(text[data - 1]);
    return lastValue % (padding == 2 ? 16 : 4) == 0;
}

std::string Upper(const std::string& original) {
    std::string text = original;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string LibcryptoBase64(const std::string& bytes) {
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

// `text` in lines of `width` characters (0: one line), each ended by `lineEnd`, then `tail`.
std::string Wrapped(const std::string& text, std::size_t width, const std::string& lineEnd, const std::string& tail) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += width == 0 ? text.size() : width)
        out += text.substr(i, width == 0 ? text.size() : width) + lineEnd;
    return out + tail;
}

struct Form {
    const char* name;
    std::string (*write)(std::string_view);
    std::optional<std::string> (*read)(std::string_view);
    bool (*valid)(const std::string&);
    // The writer's text that a significant text stands for.
    std::string (*canonical)(const std::string&);
    // An independent writer.
    std::string (*oracle)(const std::string&);
};

std::string Same(const std::string& text) { return text; }
std::string TestsHex(const std::string& bytes) { return Hex(bytes); }

const Form kForms[] = {
    {"hex", &vexo::cli::ToHex, &vexo::cli::FromHex, &IsHexText, &Upper, &TestsHex},
    {"base64", &vexo::cli::ToBase64, &vexo::cli::FromBase64, &IsBase64Text, &Same, &LibcryptoBase64},
};

void CheckReader(const Form& form, const std::string& text) {
    const std::string context = std::string(" by the ") + form.name + " reader for text " + Hex(text);
    const std::optional<std::string> bytes = form.read(text);
    const std::optional<std::string> significant = WithoutIgnorable(text);
    const bool valid = significant && form.valid(*significant);
    VEXO_FUZZ_CHECK(bytes.has_value() == valid, std::string(valid ? "refused" : "taken") + context);
    if (!bytes) return;
    const std::string written = form.write(*bytes);
    VEXO_FUZZ_CHECK(written == form.canonical(*significant),
                    "taken as " + Hex(*bytes) + ", written back as " + written + context);
    VEXO_FUZZ_CHECK(form.read(written) == bytes, "written back as " + written + ", which reads otherwise" + context);
}

void CheckWriter(const Form& form, const std::string& bytes, std::size_t width, const std::string& lineEnd,
                 const std::string& tail, std::size_t insertAt, char inserted) {
    const std::string context = std::string(" by the ") + form.name + " writer for bytes " + Hex(bytes);
    const std::string text = form.write(bytes);
    const std::string expected = form.oracle(bytes);
    VEXO_FUZZ_CHECK(text == expected, "wrote " + text + ", expected " + expected + context);
    VEXO_FUZZ_CHECK(form.read(text) == bytes, "its text " + text + " does not read back" + context);
    const std::string wrapped = Wrapped(text, width, lineEnd, tail);
    VEXO_FUZZ_CHECK(form.read(wrapped) == bytes,
                    "its text wrapped as " + Hex(wrapped) + " does not read back" + context);
    if (text.empty()) return;
    std::string spaced = text;
    spaced.insert(insertAt % text.size(), 1, inserted);
    VEXO_FUZZ_CHECK(!form.read(spaced), "its text with a space or tab inside, " + Hex(spaced) + ", taken" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexo::fuzz::Input input(data, size);
    const std::size_t width = input.Byte();
    const std::uint8_t flags = input.Byte();
    const std::size_t insertAt = static_cast<std::size_t>(flags >> 3) << 8 | input.Byte();
    const std::string rest = input.Rest();
    const std::string lineEnd = flags & 1 ? "\r\n" : "\n";
    const std::string tail = flags & 2 ? "  \t " : "";
    const char inserted = flags & 4 ? '\t' : ' ';
    for (const Form& form : kForms) {
        CheckReader(form, rest);
        CheckWriter(form, rest, width, lineEnd, tail, insertAt, inserted);
    }
    return 0;
}
