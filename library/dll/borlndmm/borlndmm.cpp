// Our borlndmm.dll: the shared memory manager of Delphi hosts and their libraries, reduced to
// what VexoCryptFile.dll and its tests use, on the process heap.
//
//   | export                         | convention    | does                                   |
//   |--------------------------------|---------------|----------------------------------------|
//   | @Borlndmm@SysGetMem$qqri       | VEXO_REGISTER | HeapAlloc; null for size <= 0          |
//   | @Borlndmm@SysFreeMem$qqrpv     | VEXO_REGISTER | HeapFree; answers 0 on success         |
//   | @Borlndmm@SysReallocMem$qqrpvi | VEXO_REGISTER | HeapReAlloc; null on failure, the      |
//   |                                |               | block then unchanged                   |
//   | VexoHeapBlockCount             | VEXO_STDCALL  | live blocks (for tests)                |
//
// Blocks come from GetProcessHeap(), so any module of the process may free them here. The
// exported names are not C identifiers; borlndmm.def maps them to the functions below.
#include <windows.h>

#include <cstdint>

#include "library/dll/vexo_crypt_file.h"

namespace {

volatile LONG live_blocks = 0;

}  // namespace

extern "C" {

VEXO_REGISTER void* BorlndmmSysGetMem(std::int32_t size) noexcept {
    if (size <= 0) return nullptr;
    void* block = HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size));
    if (block != nullptr) InterlockedIncrement(&live_blocks);
    return block;
}

VEXO_REGISTER std::int32_t BorlndmmSysFreeMem(void* block) noexcept {
    if (block == nullptr) return 0;
    if (!HeapFree(GetProcessHeap(), 0, block)) return 1;
    InterlockedDecrement(&live_blocks);
    return 0;
}

// Delphi's run time calls this only for a live block and a positive size; the other cases
// behave as GetMem (null block) and FreeMem (size <= 0, answering null).
VEXO_REGISTER void* BorlndmmSysReallocMem(void* block, std::int32_t size) noexcept {
    if (block == nullptr) return BorlndmmSysGetMem(size);
    if (size <= 0) {
        BorlndmmSysFreeMem(block);
        return nullptr;
    }
    return HeapReAlloc(GetProcessHeap(), 0, block, static_cast<SIZE_T>(size));
}

VEXO_STDCALL std::int32_t VexoHeapBlockCount() noexcept { return live_blocks; }

}  // extern "C"
