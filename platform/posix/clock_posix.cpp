// The POSIX backend's clock (backend.h): the local time of the system clock.
#include <ctime>

#include "platform/backend.h"
#include "platform/platform.h"

namespace vexo::platform {

namespace detail {

LocalTime Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &local);
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000)};
}

}  // namespace detail

}  // namespace vexo::platform
