#include "filecipher/output_file.h"

#include <utility>

#include "filecipher/file_des.h"

namespace vexo::filecipher {

namespace {

bool NameTaken(const platform::PlatformError& e) {
    return e.code() == platform::ErrorCodeOf(platform::Condition::Exists);
}

// The temporary name of the attempt-th stamp from `when`, from 0.
std::string NameAt(const std::string& destination, const platform::LocalTime& when, int attempt) {
    return TemporaryName(destination, platform::AddMilliseconds(when, attempt));
}

}  // namespace

OutputFile OutputFile::Create(const std::string& destination, std::optional<platform::LocalTime> when,
                              std::uint32_t permissions) {
    if (auto unnamed = platform::File::OpenUnnamed(FolderPart(destination), destination, permissions))
        return OutputFile(destination, when, std::move(*unnamed), {}, permissions);
    if (!when) when = platform::Now();
    for (int k = 0; k < kNameAttempts; ++k) {
        std::string name = NameAt(destination, *when, k);
        try {
            const platform::PendingFileGuard guard;  // made and added, with no stop between
            platform::File file = platform::File::Open(name, platform::OpenMode::CreateNew);
            return OutputFile(destination, when, std::move(file), std::move(name), permissions);
        } catch (const platform::PlatformError& e) {
            if (!NameTaken(e)) throw;
        }
    }
    throw platform::PlatformError("no free temporary name beside '" + destination + "'",
                                  platform::ErrorCodeOf(platform::Condition::Exists), destination);
}

OutputFile::OutputFile(std::string destination, std::optional<platform::LocalTime> when, platform::File file,
                       std::string name, std::uint32_t permissions)
    : destination_(std::move(destination)),
      when_(when),
      file_(std::move(file)),
      name_(std::move(name)),
      permissions_(permissions),
      createdWithPermissions_(name_.empty()) {
    if (!name_.empty()) pending_ = platform::AddPendingFile(name_);
    platform::OutputBegun();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      when_(other.when_),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      permissions_(other.permissions_),
      createdWithPermissions_(other.createdWithPermissions_),
      pending_(std::exchange(other.pending_, -1)),
      finished_(std::exchange(other.finished_, true)) {
    other.file_.reset();
}

void OutputFile::SetNewPermissions() {
    if (!createdWithPermissions_) file_->SetPermissions(platform::NewFilePermissions(permissions_));
}

OutputFile::~OutputFile() {
    if (!finished_) Discard();
}

bool OutputFile::Replace(platform::File* heldTarget, bool durable, bool keepExisting) {
    if (name_.empty() && !heldTarget) {
        // Where nothing has the destination's name, the complete file takes it in one step; the
        // step fails, touching nothing, if something has taken the name meanwhile, and that is
        // then replaced as below. One change of the folder instead of two: jobs that write into
        // one folder at once wait less for each other.
        try {
            file_->Link(destination_, durable);
            Forget();
            return true;
        } catch (const platform::PlatformError& e) {
            if (!NameTaken(e)) throw;
            if (keepExisting) {
                platform::SetLastErrorCode(e.code());
                return false;
            }
        }
    }
    if (name_.empty()) {
        if (!when_) when_ = platform::Now();     // a name is needed only now
        const platform::PendingFileGuard guard;  // named and added, with no stop between
        for (int k = 0;; ++k) {
            std::string name = NameAt(destination_, *when_, k);
            try {
                file_->Link(name);
                name_ = std::move(name);
                break;
            } catch (const platform::PlatformError& e) {
                if (!NameTaken(e) || k + 1 == kNameAttempts) throw;
            }
        }
        pending_ = platform::AddPendingFile(name_);
    }
    const bool placed = keepExisting ? platform::MoveOutputTo(name_, *file_, destination_, durable)
                                     : platform::ReplaceByOutput(name_, *file_, destination_, heldTarget, durable);
    if (!placed) return false;
    Forget();
    return true;
}

void OutputFile::Keep() noexcept { Forget(); }

void OutputFile::Discard() noexcept {
    if (finished_) return;
    if (file_ && !name_.empty()) {
        const std::uint32_t code = platform::LastErrorCode();
        platform::DeleteHeldFile(name_, *file_);
        platform::SetLastErrorCode(code);
    }
    Forget();
}

// The file is complete where it is, or gone: a signal must not remove it any more.
void OutputFile::Forget() noexcept {
    platform::RemovePendingFile(pending_);
    pending_ = -1;
    file_.reset();  // closes it; an unnamed file vanishes
    if (!finished_) platform::OutputEnded();
    finished_ = true;
}

}  // namespace vexo::filecipher
