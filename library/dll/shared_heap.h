// The shared memory manager: borlndmm.dll, imported statically by its allocation function and
// completed at load with its release and resize functions. Every string the library hands to
// a host is allocated here, so that host and library share one heap.
//
//   | borlndmm.dll export         | convention    | arguments          | answers             |
//   |-----------------------------|---------------|--------------------|---------------------|
//   | @Borlndmm@SysGetMem$qqri    | VEXO_REGISTER | size (EAX)         | block or null (EAX) |
//   | @Borlndmm@SysFreeMem$qqrpv  | VEXO_REGISTER | block (EAX)        | 0 on success (EAX)  |
//   | @Borlndmm@SysReallocMem$qqrpvi | VEXO_REGISTER | block (EAX), size (EDX) | block or null |
//
// The allocation function comes through the import table (borlndmm_import.def); the other two
// are looked up by InstallSharedMemoryManager, which DllMain calls at process attach.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo::dll {

// Looks up the release and resize functions of the loaded borlndmm.dll. False when one is
// missing; the library then refuses to load.
bool InstallSharedMemoryManager() noexcept;

// A block of `size` bytes (size > 0) of the shared heap, or null when there is none.
void* SharedGetMem(std::size_t size) noexcept;

// Releases a block of the shared heap; null is ignored. Answers whether borlndmm.dll did.
bool SharedFreeMem(void* block) noexcept;

// Resizes a block of the shared heap; null when that fails (the block is then unchanged).
void* SharedReallocMem(void* block, std::size_t size) noexcept;

}  // namespace vexo::dll
