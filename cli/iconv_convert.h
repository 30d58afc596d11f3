// One whole conversion with iconv, for the POSIX backends (console_posix.cpp, codepage_posix.cpp).
#pragma once

#include <optional>
#include <string>

namespace vexo::cli {

// `bytes` converted from the encoding `from` to `to` (iconv names). Nothing when iconv knows
// either name not, when `bytes` is no valid text in `from` or ends inside a character, or when
// it holds a character that `to` cannot represent.
std::optional<std::string> IconvConvert(const std::string& bytes, const char* from, const char* to);

// Whether iconv can convert from `from` to `to`.
bool IconvKnows(const char* from, const char* to);

}  // namespace vexo::cli
