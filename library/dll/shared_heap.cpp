#include "library/dll/shared_heap.h"

#include <windows.h>

#include <limits>

#include "library/dll/vexo_crypt_file.h"

// @Borlndmm@SysGetMem$qqri, under a local name that is a C identifier: borlndmm_import.def
// maps it with `BorlndmmSysGetMem == "@Borlndmm@SysGetMem$qqri"`, and the asm label keeps the
// compiler from decorating it, so the import library's __imp_ symbol matches.
extern "C" __declspec(dllimport) VEXO_REGISTER void* BorlndmmSysGetMem(std::int32_t size) __asm__("BorlndmmSysGetMem");

namespace vexo::dll {

namespace {

using FreeMemFn = std::int32_t(VEXO_REGISTER*)(void* block);

FreeMemFn free_mem = nullptr;

constexpr std::size_t kMaxBlock = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

bool InstallSharedMemoryManager() noexcept {
    const HMODULE borlndmm = GetModuleHandleA("borlndmm.dll");
    if (borlndmm == nullptr) return false;
    // GetProcAddress answers a generic FARPROC; the exported name fixes the real signature.
    free_mem =
        reinterpret_cast<FreeMemFn>(reinterpret_cast<void*>(GetProcAddress(borlndmm, "@Borlndmm@SysFreeMem$qqrpv")));
    return free_mem != nullptr;
}

void* SharedGetMem(std::size_t size) noexcept {
    if (size == 0 || size > kMaxBlock) return nullptr;
    return BorlndmmSysGetMem(static_cast<std::int32_t>(size));
}

bool SharedFreeMem(void* block) noexcept {
    if (block == nullptr) return true;
    return free_mem(block) == 0;
}

}  // namespace vexo::dll
