// The text forms of an encrypted configuration string, which itself is binary: hexadecimal and
// base64 (RFC 4648 section 4, the standard alphabet with "=" padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexo::cli {

// Two uppercase hexadecimal digits per byte, the high half first.
std::string ToHex(std::string_view bytes);

// The bytes of hexadecimal text, digits in either case. Spaces, tabs and line ends at the end of
// `text` are ignored; nothing when anything else is not a pair of hexadecimal digits.
std::optional<std::string> FromHex(std::string_view text);

// Base64 of `bytes`, padded with "=" to a multiple of four characters.
std::string ToBase64(std::string_view bytes);

// The bytes of padded base64 text. Spaces, tabs and line ends at the end of `text` are ignored;
// nothing when the rest is not whole groups of four characters of the standard alphabet with
// "=" only as padding in the last group.
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace vexo::cli
