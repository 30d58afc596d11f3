// Load and unload of VexoCryptFile.dll. The C++ run time (linked statically) initialises
// itself before DllMain runs; the system's own parts hold no state, so the only work at load
// is completing the shared memory manager. Thread attach and detach do nothing.
#include <windows.h>

#include "library/dll/shared_heap.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // borlndmm.dll is loaded already (a static import); without its release and resize
    // functions the library refuses to load.
    if (reason == DLL_PROCESS_ATTACH) return vexo::dll::InstallSharedMemoryManager() ? TRUE : FALSE;
    return TRUE;
}
