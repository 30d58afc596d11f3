// The Win32 backend's errors: GetLastError, its text, the PlatformError of a failed call, and
// the codes of the conditions that the library reports of its own accord.
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace {

// The system's text for `code` (FormatMessageA), without the characters of `trailing` at its
// end; empty when the system has none.
std::string SystemText(DWORD code, std::string_view trailing) {
    char* text = nullptr;
    const DWORD n =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : std::string();
    if (text) ::LocalFree(text);
    while (!message.empty() && trailing.find(message.back()) != std::string_view::npos) message.pop_back();
    return message;
}

// The text of a PlatformError: the system's sentence with its code.
std::string SystemMessage(DWORD code) {
    const std::string message = SystemText(code, "\n\r ");
    return message.empty() ? "error " + std::to_string(code) : message + " (" + std::to_string(code) + ")";
}

}  // namespace

namespace detail {

[[noreturn]] void Raise(const std::string& what, const Path& path, std::uint32_t code) {
    throw PlatformError(what + " '" + path + "': " + SystemMessage(code), code, path);
}

const InjectedFailure kInjectedFailure{ERROR_GEN_FAILURE, ERROR_DISK_FULL, "cannot write all bytes to",
                                       "cannot set the attributes of"};

}  // namespace detail

std::uint32_t ErrorCodeOf(Condition condition) {
    switch (condition) {
    case Condition::NotFound: return ERROR_FILE_NOT_FOUND;
    case Condition::IsFolder:
    case Condition::ReadOnly: return ERROR_ACCESS_DENIED;
    case Condition::InUse: return ERROR_SHARING_VIOLATION;
    case Condition::Exists: return ERROR_FILE_EXISTS;
    case Condition::Cancelled: return ERROR_CANCELLED;
    case Condition::Changed: return ERROR_BUSY;
    case Condition::NotRegular:
    case Condition::SameFile: return ERROR_INVALID_PARAMETER;
    }
    return ERROR_INVALID_PARAMETER;
}

std::string SystemErrorText(std::uint32_t code) {
    // The system's texts end with a line end, often after a full stop.
    const std::string text = SystemText(code, "\r\n. ");
    return text.empty() ? "error " + std::to_string(code) : text;
}

std::uint32_t LastErrorCode() { return ::GetLastError(); }

void SetLastErrorCode(std::uint32_t code) { ::SetLastError(code); }

}  // namespace vexo::platform
