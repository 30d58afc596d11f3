// The POSIX backend's "ANSI code page": UTF-8 (65001) with the lossless codec of
// platform_internal.h, no lead bytes, and "/" the only delimiter of a path.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vexo::platform {

std::u16string AnsiToUtf16(const std::string& text) { return detail::Utf8ToUtf16Lossless(text); }

std::string Utf16ToAnsi(const std::u16string& text) { return detail::Utf16ToUtf8Lossless(text); }

std::uint32_t AnsiCodePage() { return 65001; }

bool IsLeadByte(unsigned char) { return false; }

bool IsPathDelimiter(char c) { return c == '/'; }

}  // namespace vexo::platform
