#include "cli/shown_name.h"

#include "platform/platform.h"

namespace vexo::cli {

namespace {

// The bytes at the start of `rest` that print as one character, or 0 when its first byte needs
// quoting (ShownName's table).
std::size_t PrintableAt(std::string_view rest, bool utf8) {
    const auto c = static_cast<unsigned char>(rest[0]);
    if (c < 0x80) return c >= 0x20 && c != 0x7F && c != '\'' ? 1 : 0;
    if (!utf8) return platform::IsLeadByte(c) && rest.size() > 1 ? 2 : 1;
    // A well-formed sequence (no overlong form, no surrogate, nothing above U+10FFFF) whose
    // character is no C1 control.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || rest.size() < length) return 0;
    char32_t point = c & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(rest[i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = point << 6 | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
    if (point >= 0x80 && point <= 0x9F) return 0;
    return length;
}

// One byte inside $'...'.
std::string Escaped(unsigned char c) {
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
    }
    return {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
            static_cast<char>('0' + (c & 7))};
}

// `name` in the quoted form of ShownName's table; `always` quotes a name that needs none too.
std::string Quoted(std::string_view name, bool always) {
    const bool utf8 = platform::AnsiCodePage() == 65001;
    bool plain = !name.empty();
    for (std::size_t i = 0, n; plain && i < name.size(); i += n) plain = (n = PrintableAt(name.substr(i), utf8)) != 0;
    if (plain && !always) return std::string(name);
    std::string shown;
    if (plain || name.empty()) {
        shown.reserve(name.size() + 2);
        return shown.append(1, '\'').append(name).append(1, '\'');
    }

    enum class In { Nothing, Quotes, Escapes } in = In::Nothing;
    const auto enter = [&](In next) {
        if (in == next) return;
        if (in != In::Nothing) shown += '\'';
        if (next == In::Quotes) shown += '\'';
        if (next == In::Escapes) shown += "$'";
        in = next;
    };
    for (std::size_t i = 0; i < name.size();) {
        if (const std::size_t n = PrintableAt(name.substr(i), utf8); n != 0) {
            enter(In::Quotes);
            shown.append(name.substr(i, n));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(name[i++]);
        if (c == '\'') {
            enter(In::Nothing);
            shown += "\\'";
        } else {
            enter(In::Escapes);
            shown += Escaped(c);
        }
    }
    enter(In::Nothing);
    return shown;
}

}  // namespace

std::string ShownName(std::string_view name) { return Quoted(name, false); }

std::string QuotedName(std::string_view name) { return Quoted(name, true); }

}  // namespace vexo::cli
