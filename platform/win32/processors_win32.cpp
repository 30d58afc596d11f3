// The Win32 backend's processors: those of the process's affinity mask.
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (DWORD_PTR m = process; m != 0; m &= m - 1) ++count;
    return count == 0 ? 1 : count;
}

}  // namespace vexo::platform
