// The English senses of the library's configuration-string messages, as the tool prints them.
// The renderings themselves live in the library's one table (library/messages.h).
#pragma once

#include <string_view>

#include "library/messages.h"

namespace vexo::cli {

// The English sense of one of the library's messages.
std::string_view EnglishSense(MessageId id);

// The English sense of a message given by its code page 936 bytes, or "the operation failed"
// for any other bytes.
std::string_view EnglishSense(std::string_view cp936);

}  // namespace vexo::cli
