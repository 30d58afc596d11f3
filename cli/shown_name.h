// How every line of the tool shows a file name: so that no byte of a name reaches the terminal
// as a control.
#pragma once

#include <string>
#include <string_view>

namespace vexo::cli {

// `name` (or a path) unchanged when each of its characters prints as itself, else quoted as a
// POSIX shell (and ls) would read it back:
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
