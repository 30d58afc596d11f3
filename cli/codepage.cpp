#include "cli/codepage.h"

#include <charconv>

#include "cli/errors.h"

namespace vexo::cli {

std::uint32_t ParseCodePage(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end || value == 0 || value > 65535)
        throw UsageError("--codepage: '" + text + "' is no code page number (say 1252, 936 or 932)");
    return value;
}

}  // namespace vexo::cli
