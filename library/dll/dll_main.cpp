// Load and unload of VexoCryptFile.dll. The C++ run time (linked statically) initialises
// itself before DllMain runs; the system's own parts hold no state. At load DllMain completes
// the shared memory manager and then pins the DLL: from its first load it stays loaded until the
// process ends, so FreeLibrary leaves it in place and a later LoadLibrary finds it there. Thread
// attach and detach do nothing of our own.
//
// Why pinned: the run time linked in takes resources at every load that nothing gives back at
// the unload, and a host that loads the DLL for each use (LoadLibrary, a call, FreeLibrary, as
// Delphi hosts often do) collects them until it dies. Measured unpinned under Wine, per load,
// use and unload (tests/dll/load_cycles_test.cpp): one TLS index, four handles, three blocks of
// the process heap and sixteen of the C run time's; after about 1,070 cycles the TLS indexes
// run out and the host ends with exit code 3. The causes, none with a documented way to free
// what it took:
//  - libgcc's unwinder registers the DLL's frames at load under a mutex that it makes at every
//    load and never destroys. Under the posix thread model that is winpthreads' pthread_once,
//    which gives the calling thread a record (an event, a duplicate of its handle, blocks)
//    under a TLS index of this copy of winpthreads; it frees a record only when its thread
//    ends while the DLL is loaded, and the index never. Under the win32 thread model it is a semaphore: a C++ DLL built
//    with it, without winpthreads, thread_local or std::mutex, still leaks a handle a cycle.
//  - libstdc++: its emergency buffer for exceptions (a block per load), the mutex and
//    condition variable of function-local statics (two semaphores);
//  - libgcc's emutls (thread_local): a thread key (a TLS index under the win32 thread model)
//    and a mutex per load.
// Pinned, each of these is made once per process, as for a DLL that the host imports
// statically; the same test shows 10,000 cycles leaving every count where it was.
#include <windows.h>

#include "library/dll/shared_heap.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    // borlndmm.dll is loaded already (a static import); without its release function the
    // library refuses to load.
    if (!vexo::dll::InstallSharedMemoryManager()) return FALSE;
    // Should the pin fail, the DLL still works; it is then unloaded as any other.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&DllMain), &self);
    return TRUE;
}
