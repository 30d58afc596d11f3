/*
 * Tries the key's sources in turn and returns at the first one present, so later ones are not
 * consulted; an absent source lets the search go on, while a thrown error ends it.
 */
#include "cli/key.h"

#include "cli/errors.h"
#include "cli/files.h"
#include "platform/host_codepage.h"

namespace vexo::cli {

namespace {

// The key typed at the prompt: once, or twice and the same both times; nothing when there is
// no terminal.
std::optional<std::string> Typed(bool confirm, const ToolIo& io) {
    std::vector<std::string> prompts{"Key: "};
    if (confirm) prompts.emplace_back("Key again: ");
    const platform::SecretReply reply = io.readSecret(prompts);
    if (reply.status == platform::SecretReply::Status::NoTerminal) return std::nullopt;
    // The count check guarantees that lines[0], and with `confirm` lines[1], exist for the
    // comparison and the return below.
    if (reply.status != platform::SecretReply::Status::Typed || reply.lines.size() != prompts.size())
        throw UsageError("no key: the input ended at the prompt");
    if (confirm && reply.lines[0] != reply.lines[1]) throw UsageError("the two keys typed differ");
    return reply.lines[0];
}

}  // namespace

std::string WithoutLineEnd(std::string bytes) {
    // CRLF is tested first, since the LF test alone would leave the CR in the key. Only one line
    // end goes: "abc\n\n" becomes "abc\n".
    if (bytes.ends_with("\r\n"))
        bytes.resize(bytes.size() - 2);
    else if (bytes.ends_with('\n'))
        bytes.pop_back();
    return bytes;
}

Key ResolveKey(const KeySources& sources, bool confirm, const ToolIo& io) {
    if (sources.keyFile)
        return {platform::KeyFileText(WithoutLineEnd(ReadWholeFile(*sources.keyFile, "key file", kKeyFileLimit))),
                Key::Origin::KeyFile};
    if (sources.keyText) return {*sources.keyText, Key::Origin::KeyOption};
    const auto value = io.environment(kKeyVariable);
    if (value && !value->empty()) return {*value, Key::Origin::Environment};
    if (auto typed = Typed(confirm, io)) return {std::move(*typed), Key::Origin::Prompt};
    // A value that is set here can only be empty, as any other has returned above.
    const std::string unset = value ? std::string(kKeyVariable) + " is empty, which counts as not set; " : "";
    throw UsageError("no key: " + unset + "use --key-file FILE or set " + kKeyVariable +
                     " (there is no terminal to ask on)");
}

}  // namespace vexo::cli
