// The POSIX backend's errors: errno, its text, the PlatformError of a failed call, and the
// codes of the conditions that the library reports of its own accord.
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/backend.h"
#include "platform/platform.h"

namespace vexo::platform {

namespace detail {

[[noreturn]] void Raise(const std::string& what, const Path& path, std::uint32_t code) {
    throw PlatformError(what + " '" + path + "': " + SystemErrorText(code), code, path);
}

const InjectedFailure kInjectedFailure{EIO, ENOSPC, "cannot write", "cannot set the permissions of"};

}  // namespace detail

std::uint32_t ErrorCodeOf(Condition condition) {
    switch (condition) {
    case Condition::NotFound: return ENOENT;
    case Condition::IsFolder: return EISDIR;
    case Condition::InUse: return EWOULDBLOCK;
    case Condition::ReadOnly: return EACCES;
    case Condition::Exists: return EEXIST;
    case Condition::Cancelled: return ECANCELED;
    case Condition::Changed: return EBUSY;
    case Condition::NotRegular:
    case Condition::SameFile: return EINVAL;
    }
    return EINVAL;
}

std::string SystemErrorText(std::uint32_t code) { return std::generic_category().message(static_cast<int>(code)); }

std::uint32_t LastErrorCode() { return static_cast<std::uint32_t>(errno); }

void SetLastErrorCode(std::uint32_t code) { errno = static_cast<int>(code); }

}  // namespace vexo::platform
