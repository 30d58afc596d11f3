// The Win32 backend of the pending files (platform.h): their deletion from the console control
// handler's thread, and the guard while a named file is made.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

PendingFileGuard::PendingFileGuard() noexcept {
    ++detail::pending_guards;
    if (detail::stopping.load()) {  // the process is ending: no new named file
        --detail::pending_guards;
        for (;;) detail::PauseBriefly();
    }
}

PendingFileGuard::~PendingFileGuard() { --detail::pending_guards; }

namespace detail {

void PauseBriefly() noexcept { ::Sleep(1); }

void DeletePathNow(const char* path) noexcept {
    try {
        RemovePath(path);
    } catch (...) {  // a long path's conversion could not allocate
    }
}

}  // namespace detail

}  // namespace vexo::platform
