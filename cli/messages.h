// The tool's messages: the English senses of the library's configuration-string messages, as the
// tool prints them, and the form in which every message shows a file name. The renderings of
// the library's messages themselves live in the library's one table (library/messages.h).
#pragma once

#include <string>
#include <string_view>

#include "library/messages.h"

namespace vexo::cli {

// The English sense of one of the library's messages.
std::string_view EnglishSense(MessageId id);

// The English sense of a message given by its code page 936 bytes, or "the operation failed"
// for any other bytes.
std::string_view EnglishSense(std::string_view cp936);

// A file name (or path) as every line of the tool shows it: unchanged when each of its
// characters prints as itself, else quoted as a POSIX shell (and ls) would read it back, so
// that no byte of a name reaches the terminal as a control:
//
//   | the name holds                                    | shown as                         |
//   |---------------------------------------------------|----------------------------------|
//   | printable characters only, no '                    | itself: a.bin                    |
//   | a control character (00-1F, 7F; 80-9F encoded      | the printable runs in '...', the |
//   | in UTF-8), a byte that is not part of valid UTF-8  | others in $'...' with C escapes  |
//   | (where the ANSI code page is UTF-8), or '          | (\n \t \r \a \b \f \v, else \ooo |
//   |                                                    | octal), ' as \': 'a'$'\n''b'     |
//
// The empty name is ''. The bytes of the name in the file system are not touched.
std::string ShownName(std::string_view name);

// ShownName, and a name that needs no quoting in single quotes too: for a name inside a
// sentence ("cannot create the result in 'out'").
std::string QuotedName(std::string_view name);

}  // namespace vexo::cli
