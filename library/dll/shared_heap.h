// The shared memory manager: borlndmm.dll, imported statically by its allocation function and
// completed at load with its release function. Every string the library hands to a host is
// allocated here, so that host and library share one heap.
//
//   | borlndmm.dll export         | convention    | arguments          | answers             |
//   |-----------------------------|---------------|--------------------|---------------------|
//   | @Borlndmm@SysGetMem$qqri    | VEXO_REGISTER | size (EAX)         | block or null (EAX) |
//   | @Borlndmm@SysFreeMem$qqrpv  | VEXO_REGISTER | block (EAX)        | 0 on success (EAX)  |
//
// The allocation function comes through the import table (borlndmm_import.def); the release
// function is looked up by InstallSharedMemoryManager, which DllMain calls at process attach.
// The library never resizes a block, so it does not ask for @Borlndmm@SysReallocMem$qqrpvi.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo::dll {

// Looks up the release function of the loaded borlndmm.dll. False when it is missing; the
// library then refuses to load.
bool InstallSharedMemoryManager() noexcept;

// A block of `size` bytes (size > 0) of the shared heap, or null when there is none.
void* SharedGetMem(std::size_t size) noexcept;

// Releases a block of the shared heap; null is ignored. Answers whether borlndmm.dll did.
bool SharedFreeMem(void* block) noexcept;

}  // namespace vexo::dll
