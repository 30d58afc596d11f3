// Where the key comes from: the first of --key-file, --key, VEXOCRYPT_KEY and the prompt that
// is there (ResolveKey).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace vexo::cli {

// The most a key file may hold: only the first 8 characters count, and a file longer than a few
// lines is no key file (/dev/zero given by mistake, say). A longer one is refused.
inline constexpr std::size_t kKeyFileLimit = 4096;

struct KeySources {
    std::optional<std::string> keyFile;  // --key-file
    std::optional<std::string> keyText;  // --key
};

// The key's bytes and the source they came from.
struct Key {
    enum class Origin { KeyFile, KeyOption, Environment, Prompt };
    std::string bytes;
    Origin origin;

    // Whether the library takes it as the empty key: no bytes before the first zero byte.
    bool IsEmpty() const { return bytes.empty() || bytes.front() == '\0'; }
};

// The key from the first of these sources that is there, the command line before the
// environment:
//
//   1. --key-file FILE   the file's bytes, without one trailing LF or CRLF; at most
//                        kKeyFileLimit of them
//   2. --key TEXT        the text itself; other local users can see it in the process list
//   3. VEXOCRYPT_KEY     the environment variable, when it is set and not empty (a variable
//                        that expanded to nothing must not stand for the empty key)
//   4. a prompt          a line typed on the terminal, without echo; with `confirm` twice, and
//                        the two must be the same (the encrypting verbs, where a mistyped key
//                        would make data that no one can decrypt)
//
// The empty key (which the library completes to "????????") is used only when given as such:
// --key '', an empty key file, an empty line at the prompt. The key is never printed. Raises
// ToolFailure when the key file cannot be read or holds more than kKeyFileLimit bytes, and
// UsageError when there is no key, or a prompt ends without a line end or its lines differ.
Key ResolveKey(const KeySources& sources, bool confirm, const ToolIo& io);

// `bytes` without one trailing LF or CRLF.
std::string WithoutLineEnd(std::string bytes);

}  // namespace vexo::cli
