// A file's whole new content, written into a new file beside it (filecipher::OutputFile) and
// put in its place in one atomic step, so that a failure or an interruption leaves the old
// content and nothing partial: the tool's --out, and a stream into a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vexo {

namespace filecipher {
class OutputFile;
}

class FileContent {
public:
    // A new file for `path` (as the file calls take it), with `permissions` for a new file before
    // the umask. Raises platform::PlatformError: the folder missing, not writable, full.
    FileContent(const std::string& path, std::uint32_t permissions);
    // Discards the new file unless it has taken its place.
    ~FileContent();
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;

    // Appends `size` bytes. Raises platform::PlatformError.
    void Write(const void* bytes, std::size_t size);

    // Gives the new file the permission bits `existing` (those of the file it replaces) or, when
    // none are given, those of a new file; flushes it and lets it replace `path` in one step, or,
    // with `keepExisting`, take the name only where nothing has it. Nothing when it is in place;
    // the system's error code when the replacement was refused (with `keepExisting`:
    // Condition::Exists when something stands there), the new file discarded. Raises
    // platform::PlatformError. A stop of the tool waits from the replacement to its end
    // (platform::CommitGuard).
    std::optional<std::uint32_t> Place(std::optional<std::uint32_t> existing, bool keepExisting);

private:
    std::unique_ptr<filecipher::OutputFile> Output;
};

}  // namespace vexo
