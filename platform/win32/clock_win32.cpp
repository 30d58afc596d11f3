// The Win32 backend's clock (backend.h): the local time of the system clock.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

LocalTime Now() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace detail

}  // namespace vexo::platform
