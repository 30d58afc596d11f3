// What a DLL could leave behind in its host process, counted from the host's side: the next free
// TLS index, the busy blocks of the process heap and of the C run time's heap (msvcrt.dll keeps
// one of its own for malloc and new), and the open handles.
#pragma once

#include <windows.h>

#include <malloc.h>

#include <cstdint>
#include <ostream>

namespace vexo::test {

struct ProcessResources {
    DWORD nextTlsIndex = 0;
    std::int64_t processHeapBlocks = 0;
    std::int64_t crtHeapBlocks = 0;
    std::int64_t handles = 0;

    bool operator==(const ProcessResources&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProcessResources& r) {
    return os << "next TLS index " << r.nextTlsIndex << ", process heap blocks " << r.processHeapBlocks
              << ", C run-time heap blocks " << r.crtHeapBlocks << ", handles " << r.handles;
}

// TlsAlloc gives the lowest free index: a peek that leaves it free again.
inline DWORD NextTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    return index;
}

inline std::int64_t ProcessHeapBlocks() {
    const HANDLE heap = GetProcessHeap();
    std::int64_t busy = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    HeapUnlock(heap);
    return busy;
}

inline std::int64_t CrtHeapBlocks() {
    std::int64_t busy = 0;
    _HEAPINFO info{};
    while (_heapwalk(&info) == _HEAPOK)
        if (info._useflag == _USEDENTRY) ++busy;
    return busy;
}

// The handles that answer GetHandleInformation. GetProcessHandleCount would be the direct way,
// but under Wine it answers 0; handle values are multiples of 4, the lowest free one given
// first, so a small process's handles all lie far below the bound.
inline std::int64_t OpenHandles() {
    constexpr std::uintptr_t kBound = 1u << 16;
    std::int64_t open = 0;
    for (std::uintptr_t value = 4; value < kBound; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
    }
    return open;
}

// The C run time's heap is walked first: under Wine msvcrt.dll's first _heapwalk makes a block
// of the process heap, which must not fall between two counts of it.
inline ProcessResources CountProcessResources() {
    ProcessResources r;
    r.crtHeapBlocks = CrtHeapBlocks();
    r.processHeapBlocks = ProcessHeapBlocks();
    r.nextTlsIndex = NextTlsIndex();
    r.handles = OpenHandles();
    return r;
}

}  // namespace vexo::test
