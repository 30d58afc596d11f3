/*
 * Both overloads read the library's message table; bytes not found there get a fixed phrase.
 */
#include "cli/messages.h"

namespace vexo::cli {

std::string_view EnglishSense(MessageId id) { return TextOf(id).english; }

std::string_view EnglishSense(std::string_view cp936) {
    const MessageText* m = FindMessage(cp936);
    return m != nullptr ? m->english : "the operation failed";
}

}  // namespace vexo::cli
