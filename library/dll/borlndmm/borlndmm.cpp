// Our borlndmm.dll: the shared memory manager of Delphi hosts and their libraries, on the
// process heap, with every export a host's ShareMem may import. A host that already ships a
// borlndmm.dll of its own keeps it; this one is for hosts without one.
//
//   | export                                  | convention    | does                          |
//   |-----------------------------------------|---------------|-------------------------------|
//   | @Borlndmm@SysGetMem$qqri                | VEXO_REGISTER | HeapAlloc; null for size <= 0 |
//   | @Borlndmm@SysFreeMem$qqrpv              | VEXO_REGISTER | HeapFree; answers 0 on        |
//   |                                         |               | success (and for null)        |
//   | @Borlndmm@SysReallocMem$qqrpvi          | VEXO_REGISTER | HeapReAlloc; null on failure, |
//   |                                         |               | the block then unchanged      |
//   | @Borlndmm@SysAllocMem$qqri              | VEXO_REGISTER | as SysGetMem, zeroed; null    |
//   |                                         |               | for 0 and sizes past 2^31 - 1 |
//   | @Borlndmm@SysRegisterExpectedMemoryLeak$qqrpi   | VEXO_REGISTER | True when noted       |
//   | @Borlndmm@SysUnregisterExpectedMemoryLeak$qqrpi | VEXO_REGISTER | True when a note was  |
//   |                                         |               | removed; both False for null  |
//   | @Borlndmm@HeapAddRef$qqrv               | VEXO_REGISTER | nothing: the process heap     |
//   | @Borlndmm@HeapRelease$qqrv              | VEXO_REGISTER | outlives every module         |
//   | GetMemory, FreeMemory, ReallocMemory    | cdecl         | as SysGetMem, SysFreeMem,     |
//   |                                         |               | SysReallocMem                 |
//   | GetHeapStatus                           | VEXO_REGISTER | THeapStatus into the hidden   |
//   |                                         |               | result pointer in EAX         |
//   | GetAllocMemCount, GetAllocMemSize       | VEXO_REGISTER | live blocks, live bytes       |
//   | DumpBlocks                              | VEXO_REGISTER | nothing (no block list kept)  |
//   | VexoHeapBlockCount                      | VEXO_STDCALL  | live blocks (for tests)       |
//
// Blocks come from GetProcessHeap(), so any module of the process may free them here; they
// carry no header of ours, and a block's size is what HeapSize answers. The counts change by
// interlocked operations, so they hold under threads. The exported names are not C
// identifiers; borlndmm.def maps them to the functions below.
#include <windows.h>

#include <cstdint>

#include "library/dll/vexo_crypt_file.h"

namespace {

volatile LONG live_blocks = 0;
volatile LONG live_bytes = 0;

// Room for this many expected leaks at once (registering answers False beyond); each note
// takes one slot, claimed and released by compare-and-swap.
constexpr int kLeakSlots = 256;
void* volatile expected_leaks[kLeakSlots] = {};

LONG BlockSize(void* block) noexcept {
    const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
    return size == static_cast<SIZE_T>(-1) ? 0 : static_cast<LONG>(size);
}

void* Allocate(std::int32_t size, DWORD flags) noexcept {
    if (size <= 0) return nullptr;
    void* block = HeapAlloc(GetProcessHeap(), flags, static_cast<SIZE_T>(size));
    if (block != nullptr) {
        InterlockedIncrement(&live_blocks);
        InterlockedExchangeAdd(&live_bytes, BlockSize(block));
    }
    return block;
}

// Replaces one slot holding `from` by `to`; answers whether it did.
bool SwapLeakSlot(void* from, void* to) noexcept {
    for (void* volatile& slot : expected_leaks) {
        if (slot == from && InterlockedCompareExchangePointer(&slot, to, from) == from) return true;
    }
    return false;
}

}  // namespace

// The record of GetHeapStatus: ten Cardinals in this order.
struct THeapStatus {
    std::uint32_t TotalAddrSpace;
    std::uint32_t TotalUncommitted;
    std::uint32_t TotalCommitted;
    std::uint32_t TotalAllocated;
    std::uint32_t TotalFree;
    std::uint32_t FreeSmall;
    std::uint32_t FreeBig;
    std::uint32_t Unused;
    std::uint32_t Overhead;
    std::uint32_t HeapErrorCode;
};

extern "C" {

VEXO_REGISTER void* BorlndmmSysGetMem(std::int32_t size) noexcept { return Allocate(size, 0); }

VEXO_REGISTER std::int32_t BorlndmmSysFreeMem(void* block) noexcept {
    if (block == nullptr) return 0;
    const LONG size = BlockSize(block);
    if (!HeapFree(GetProcessHeap(), 0, block)) return 1;
    InterlockedDecrement(&live_blocks);
    InterlockedExchangeAdd(&live_bytes, -size);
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
    const LONG before = BlockSize(block);
    void* moved = HeapReAlloc(GetProcessHeap(), 0, block, static_cast<SIZE_T>(size));
    if (moved != nullptr) InterlockedExchangeAdd(&live_bytes, BlockSize(moved) - before);
    return moved;
}

VEXO_REGISTER void* BorlndmmSysAllocMem(std::uint32_t size) noexcept {
    if (size > 0x7FFFFFFFu) return nullptr;
    return Allocate(static_cast<std::int32_t>(size), HEAP_ZERO_MEMORY);
}

VEXO_REGISTER bool BorlndmmSysRegisterExpectedMemoryLeak(void* block) noexcept {
    return block != nullptr && SwapLeakSlot(nullptr, block);
}

VEXO_REGISTER bool BorlndmmSysUnregisterExpectedMemoryLeak(void* block) noexcept {
    return block != nullptr && SwapLeakSlot(block, nullptr);
}

// A module's hold on the heap: the process heap is never torn down, so there is nothing to count.
VEXO_REGISTER void BorlndmmHeapAddRef() noexcept {}

VEXO_REGISTER void BorlndmmHeapRelease() noexcept {}

void* BorlndmmGetMemory(std::int32_t size) noexcept { return BorlndmmSysGetMem(size); }

std::int32_t BorlndmmFreeMemory(void* block) noexcept { return BorlndmmSysFreeMem(block); }

void* BorlndmmReallocMemory(void* block, std::int32_t size) noexcept { return BorlndmmSysReallocMem(block, size); }

// The heap is the process's, shared with every other user of it, so only our own blocks are
// reported: all the space counted is allocated, none free, uncommitted or overhead. The sums
// of the record hold: TotalAddrSpace = TotalUncommitted + TotalCommitted, TotalCommitted =
// TotalAllocated + TotalFree + Overhead, TotalFree = FreeSmall + FreeBig + Unused.
VEXO_REGISTER void BorlndmmGetHeapStatus(THeapStatus* status) noexcept {
    const auto allocated = static_cast<std::uint32_t>(live_bytes);
    *status = THeapStatus{allocated, 0, allocated, allocated, 0, 0, 0, 0, 0, 0};
}

VEXO_REGISTER std::int32_t BorlndmmGetAllocMemCount() noexcept { return live_blocks; }

VEXO_REGISTER std::int32_t BorlndmmGetAllocMemSize() noexcept { return live_bytes; }

VEXO_REGISTER void BorlndmmDumpBlocks() noexcept {}

VEXO_STDCALL std::int32_t VexoHeapBlockCount() noexcept { return live_blocks; }

}  // extern "C"
