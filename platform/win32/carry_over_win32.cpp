// The Win32 backend's carry-over (backend.h): a source's attributes given to its result; no
// permission bits.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

CarryReport CarryOver(File::Impl& f, const File::Impl& s) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(s.handle, &info)) Raise("cannot look at", s.path, ::GetLastError());
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD copied = info.dwFileAttributes & kSettable;
    if (!SetAttributes(f.path, copied ? copied : FILE_ATTRIBUTE_NORMAL))
        Raise("cannot set the attributes of", f.path, ::GetLastError());
    return {};
}

void SetPermissions(File::Impl&, std::uint32_t) {}

}  // namespace detail

std::uint32_t NewFilePermissions(std::uint32_t requested) { return requested & 0777; }

}  // namespace vexo::platform
