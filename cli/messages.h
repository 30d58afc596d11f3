// English renderings of the library's configuration-string messages, which arrive as fixed code
// page 936 byte strings.
#pragma once

#include <string_view>

namespace vexo::cli {

// The English sense of one of the library's messages, or "the operation failed" for any other
// bytes.
std::string_view EnglishSense(std::string_view cp936);

}  // namespace vexo::cli
