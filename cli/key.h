// Where the key comes from. The first source that is there wins:
//
//   1. --key-file FILE   the file's bytes, without one trailing LF or CRLF
//   2. VEXOCRYPT_KEY     the environment variable, when it is set (empty counts)
//   3. --key TEXT        the text itself; other local users can see it in the process list
//   4. a prompt          one line typed on the terminal, without echo
//
// With none of them and no terminal to ask on there is no key: a usage error. The key is never
// printed.
#pragma once

#include <optional>
#include <string>

#include "cli/cli.h"

namespace vexo::cli {

struct KeySources {
    std::optional<std::string> keyFile;  // --key-file
    std::optional<std::string> keyText;  // --key
};

// The key's bytes from the first source above. Raises ToolFailure when the key file cannot be
// read and UsageError when there is no key.
std::string ResolveKey(const KeySources& sources, const ToolIo& io);

// `bytes` without one trailing LF or CRLF.
std::string WithoutLineEnd(std::string bytes);

}  // namespace vexo::cli
