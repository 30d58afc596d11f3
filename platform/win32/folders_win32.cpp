// The Win32 backend's folders held open (backend.h): a folder's path, which each call joins
// with the name it is given, as a call on the whole path would go. Its listing tells no file's
// index (FindFirstFile yields none), so Names answers nothing and its callers look at each name.
#include <memory>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

Folder OpenFolder(const Path& path) {
    const DWORD a = AttributesOf(path.empty() ? Path(".") : path);
    if (a == kInvalidAttributes) Raise("cannot open the folder", path, ::GetLastError());
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) Raise("cannot open the folder", path, ERROR_DIRECTORY);
    auto impl = std::make_unique<Folder::Impl>();
    impl->path = path;
    return Folder(std::move(impl));
}

const Path& PathOf(const Folder::Impl& f) noexcept { return f.path; }

std::optional<std::vector<FolderName>> Names(const Folder::Impl&, std::size_t) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return std::nullopt;
}

PathStatus Stat(const Folder::Impl& f, const Path& name) { return StatPath(JoinPath(f.path, name)); }

}  // namespace detail

Folder::Folder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

const Path& Folder::Name() const { return impl_->path; }

}  // namespace vexo::platform
