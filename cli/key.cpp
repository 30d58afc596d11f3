#include "cli/key.h"

#include "cli/errors.h"
#include "cli/files.h"

namespace vexo::cli {

std::string WithoutLineEnd(std::string bytes) {
    if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
    else if (bytes.ends_with('\n')) bytes.pop_back();
    return bytes;
}

std::string ResolveKey(const KeySources& sources, const ToolIo& io) {
    if (sources.keyFile) return WithoutLineEnd(ReadWholeFile(*sources.keyFile, "key file"));
    if (auto value = io.environment(kKeyVariable)) return *value;
    if (sources.keyText) return *sources.keyText;
    if (auto typed = io.readSecret("Key: ")) return *typed;
    throw UsageError(std::string("no key: use --key-file FILE or set ") + kKeyVariable +
                     " (standard input is no terminal to ask on)");
}

}  // namespace vexo::cli
