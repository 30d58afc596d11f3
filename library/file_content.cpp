#include "library/file_content.h"

#include "filecipher/output_file.h"
#include "platform/platform.h"

namespace vexo {

FileContent::FileContent(const std::string& path, std::uint32_t permissions)
    : Output(std::make_unique<filecipher::OutputFile>(filecipher::OutputFile::Create(path, {}, permissions))) {}

FileContent::~FileContent() = default;

void FileContent::Write(const void* bytes, std::size_t size) { Output->File().Write(bytes, size); }

std::optional<std::uint32_t> FileContent::Place(std::optional<std::uint32_t> existing, bool keepExisting) {
    if (existing)
        Output->File().SetPermissions(*existing);
    else
        Output->SetNewPermissions();
    Output->File().FlushToDisk();
    platform::CommitGuard lastSteps;
    if (const auto refused = Output->Replace(nullptr, false, keepExisting)) {
        Output->Discard();  // before the guard lets a stop go on
        return refused;
    }
    lastSteps.Committed();
    return std::nullopt;
}

}  // namespace vexo
