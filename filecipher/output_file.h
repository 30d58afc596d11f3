// The file that a job writes its result into, beside the destination that the result is to
// replace.
//
// It is created under a name nobody else has, so that no other job's file is ever deleted,
// emptied or renamed:
//
//   | where                                  | the new file                                   |
//   |----------------------------------------|------------------------------------------------|
//   | Linux, file systems with O_TMPFILE     | unnamed in the destination's folder; it gets   |
//   |                                        | its temporary name only once it is complete    |
//   |                                        | and flushed, so a crash, a SIGKILL or a power  |
//   |                                        | loss leaves no partial file                    |
//   | elsewhere (Windows, other file systems) | named from the start, created exclusively      |
//
// The temporary name is TemporaryName(destination, stamp). When it is taken, the stamp one
// millisecond later is tried, up to NameAttempts stamps. While a named file is not complete it
// is registered as pending (platform::AddPendingFile), so that the tool's signal handlers remove
// it; every new file counts as an output under way (platform::OutputBegun) until it is in
// place, kept or gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vexo::filecipher {

class OutputFile {
public:
    static constexpr int NameAttempts = 1000;

    // A new file for `destination`, its temporary name stamped from `when`, or from the clock
    // when it first needs one (an unnamed file that takes a free destination's name directly
    // never does). `permissions` are the bits it is to have as a new destination, before the
    // umask: an unnamed file is created with them (the umask, or the folder's default ACL, is
    // taken off by the system), a named one owner-only, to get them from SetNewPermissions.
    // Raises PlatformError: the folder missing (ENOENT), not writable, full, read-only; EEXIST
    // when every name was taken. `folder`, when given, is the destination's folder held open
    // (the caller keeps it while the file lives): the unnamed file is made in it, and takes the
    // destination's name there.
    static OutputFile Create(const std::string& destination, std::optional<platform::LocalTime> when = {},
                             std::uint32_t permissions = 0666,
                             std::shared_ptr<const platform::Folder> folder = nullptr);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();  // Discard(), unless it replaced its destination or is kept

    platform::File& File() { return *Handle; }

    // Gives the file the permission bits of a new destination: Create's `permissions` without
    // the umask (platform::NewFilePermissions), where it was not created with them already (an
    // unnamed file was). Raises PlatformError.
    void SetNewPermissions();

    // Gives the file its temporary name, if it has none yet, and replaces the destination by it
    // in one atomic step (platform::ReplaceByOutput; `heldTarget` is the job's own open file at
    // the destination: its source, in place). The caller has flushed it. Nothing when the
    // destination holds it; the system's error code when the replacement was refused: the
    // complete file then stays under Name() until Keep or Discard. Raises
    // PlatformError when no name can be given; nothing else has changed then.
    // With `durable` the new name is on disk too before it answers (the source is to be deleted
    // or replaced on the strength of it). With `keepExisting` nothing is replaced: the file
    // takes the destination's name only where nothing has it (an unnamed file directly,
    // File::Link; a named one by platform::MoveOutputTo), and anything there, a link to nothing
    // too, is a refusal with the code Condition::Exists. `heldTarget` is null then.
    std::optional<std::uint32_t> Replace(platform::File* heldTarget, bool durable, bool keepExisting = false);

    const std::string& Name() const { return OwnName; }  // empty while unnamed

    void Keep() noexcept;     // leaves the complete file under its temporary name
    void Discard() noexcept;  // deletes it, if it has a name that is still its own

private:
    OutputFile(std::string destination, std::optional<platform::LocalTime> when, platform::File file, std::string name,
               std::uint32_t permissions, std::shared_ptr<const platform::Folder> folder);
    void Forget() noexcept;

    std::string Destination;
    std::shared_ptr<const platform::Folder> Folder;  // the destination's, held open; or none
    std::optional<platform::LocalTime> When;
    std::optional<platform::File> Handle;
    std::string OwnName;
    std::uint32_t Permissions;
    bool CreatedWithPermissions;  // unnamed: created with Permissions
    int PendingSlot = -1;
    bool Finished = false;
};

}  // namespace vexo::filecipher
