// The text forms of an encrypted configuration string, which itself is binary: hexadecimal and
// base64 (RFC 4648 section 4, the standard alphabet with "=" padding). The writers make one
// line. The readers also take text wrapped in lines of any length, as base64(1) wraps it at 76
// columns and xxd -p at 60: CR and LF anywhere, and spaces and tabs at the end, are ignored; a
// space or tab anywhere else is an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexo::cli {

// Two uppercase hexadecimal digits per byte, the high half first: the digest's form
// (md5::BytesToHex).
std::string ToHex(std::string_view bytes);

// The bytes of hexadecimal text, digits in either case; nothing when the text is not pairs of
// hexadecimal digits.
std::optional<std::string> FromHex(std::string_view form);

// Base64 of `bytes`, padded with "=" to a multiple of four characters.
std::string ToBase64(std::string_view bytes);

// The bytes of padded base64 text; nothing when the text is not whole groups of four characters
// of the standard alphabet with "=" only as padding in the last group, or when the bits of the
// last character before the padding that no byte takes are not zero ("Zh==" for "Zg==").
std::optional<std::string> FromBase64(std::string_view form);

}  // namespace vexo::cli
