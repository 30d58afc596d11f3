// The Win32 backend's unnamed files (backend.h): Windows has none, so every job names its new
// file from the start.
#include <optional>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

std::optional<File> OpenUnnamed(const Path&, const Path&, std::uint32_t) {
    return std::nullopt;  // Windows has no unnamed files
}

std::optional<File> OpenUnnamedIn(const Folder&, const Path&, std::uint32_t) { return std::nullopt; }

void Link(File::Impl&, const Path& path, bool) {
    Raise("cannot create", path, ERROR_NOT_SUPPORTED);  // no unnamed files to name
}

void Place(File::Impl&, const Folder::Impl*, const Path& path, bool) {
    Raise("cannot create", path, ERROR_NOT_SUPPORTED);
}

}  // namespace detail

}  // namespace vexo::platform
