#include "filecipher/output_file.h"

#include <utility>

#include "platform/paths.h"

namespace vexo::filecipher {

namespace {

bool NameTaken(const platform::PlatformError& e) {
    return e.code() == platform::ErrorCodeOf(platform::Condition::Exists);
}

// The temporary name of the attempt-th stamp from `when`, from 0.
std::string NameAt(const std::string& destination, const platform::LocalTime& when, int attempt) {
    return platform::TemporaryName(destination, platform::AddMilliseconds(when, attempt));
}

}  // namespace

OutputFile OutputFile::Create(const std::string& destination, std::optional<platform::LocalTime> when,
                              std::uint32_t permissions, std::shared_ptr<const platform::Folder> folder) {
    auto unnamed = folder ? platform::File::OpenUnnamed(*folder, destination, permissions)
                          : platform::File::OpenUnnamed(platform::FolderPart(destination), destination, permissions);
    if (unnamed) return OutputFile(destination, when, std::move(*unnamed), {}, permissions, std::move(folder));
    if (!when) when = platform::Now();
    for (int k = 0; k < NameAttempts; ++k) {
        std::string name = NameAt(destination, *when, k);
        try {
            const platform::PendingFileGuard guard;  // made and added, with no stop between
            platform::File file = platform::File::Open(name, platform::OpenMode::CreateNew);
            return OutputFile(destination, when, std::move(file), std::move(name), permissions, nullptr);
        } catch (const platform::PlatformError& e) {
            if (!NameTaken(e)) throw;
        }
    }
    throw platform::PlatformError("no free temporary name beside '" + destination + "'",
                                  platform::ErrorCodeOf(platform::Condition::Exists), destination);
}

OutputFile::OutputFile(std::string destination, std::optional<platform::LocalTime> when, platform::File file,
                       std::string name, std::uint32_t permissions, std::shared_ptr<const platform::Folder> folder)
    : Destination(std::move(destination)),
      Folder(std::move(folder)),
      When(when),
      Handle(std::move(file)),
      OwnName(std::move(name)),
      Permissions(permissions),
      CreatedWithPermissions(OwnName.empty()) {
    if (!OwnName.empty()) PendingSlot = platform::AddPendingFile(OwnName);
    platform::OutputBegun();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : Destination(std::move(other.Destination)),
      Folder(std::move(other.Folder)),
      When(other.When),
      Handle(std::move(other.Handle)),
      OwnName(std::move(other.OwnName)),
      Permissions(other.Permissions),
      CreatedWithPermissions(other.CreatedWithPermissions),
      PendingSlot(std::exchange(other.PendingSlot, -1)),
      Finished(std::exchange(other.Finished, true)) {
    other.Handle.reset();
}

void OutputFile::SetNewPermissions() {
    if (!CreatedWithPermissions) Handle->SetPermissions(platform::NewFilePermissions(Permissions));
}

OutputFile::~OutputFile() {
    if (!Finished) Discard();
}

std::optional<std::uint32_t> OutputFile::Replace(platform::File* heldTarget, bool durable, bool keepExisting) {
    if (OwnName.empty() && !heldTarget) {
        // Where nothing has the destination's name, the complete file takes it in one step; the
        // step fails, touching nothing, if something has taken the name meanwhile, and that is
        // then replaced as below. One change of the folder instead of two: jobs that write into
        // one folder at once wait less for each other. The file is complete and closed next: it
        // needs no hold under its name.
        try {
            if (Folder)
                Handle->Place(*Folder, Destination, durable);
            else
                Handle->Place(Destination, durable);
            Forget();
            return std::nullopt;
        } catch (const platform::PlatformError& e) {
            if (!NameTaken(e)) throw;
            if (keepExisting) return e.code();
        }
    }
    if (OwnName.empty()) {
        if (!When) When = platform::Now();       // a name is needed only now
        const platform::PendingFileGuard guard;  // named and added, with no stop between
        for (int k = 0;; ++k) {
            std::string name = NameAt(Destination, *When, k);
            try {
                Handle->Link(name);
                OwnName = std::move(name);
                break;
            } catch (const platform::PlatformError& e) {
                if (!NameTaken(e) || k + 1 == NameAttempts) throw;
            }
        }
        PendingSlot = platform::AddPendingFile(OwnName);
    }
    const bool placed = keepExisting ? platform::MoveOutputTo(OwnName, *Handle, Destination, durable)
                                     : platform::ReplaceByOutput(OwnName, *Handle, Destination, heldTarget, durable);
    if (!placed) return platform::LastErrorCode();  // the platform's answer: false, and the code
    Forget();
    return std::nullopt;
}

void OutputFile::Keep() noexcept { Forget(); }

void OutputFile::Discard() noexcept {
    if (Finished) return;
    if (Handle && !OwnName.empty()) platform::DeleteHeldFile(OwnName, *Handle);
    Forget();
}

// The file is complete where it is, or gone: a signal must not remove it any more.
void OutputFile::Forget() noexcept {
    platform::RemovePendingFile(PendingSlot);
    PendingSlot = -1;
    Handle.reset();  // closes it; an unnamed file vanishes
    if (!Finished) platform::OutputEnded();
    Finished = true;
}

}  // namespace vexo::filecipher
