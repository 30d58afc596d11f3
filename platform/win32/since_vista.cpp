// The calls of Windows Vista and later that the Windows binaries use, none of them imported:
// every binary (VexoCryptFile.dll, borlndmm.dll, vexocrypt.dll, vexocrypt.exe) loads on
// Windows XP SP3, whose system DLLs export what tests/data/winxp-sp3-exports.txt lists. Each is
// looked up in KERNEL32.dll when first used, and has a fallback for XP.
//
//   | call                      | used by                           | on XP                       |
//   |---------------------------|-----------------------------------|-----------------------------|
//   | GetFinalPathNameByHandleA | FinalPathOf                       | none: 0, no link to resolve |
//   |                           | (file_utilities_win32.cpp)        |                             |
//   | GetTickCount64            | winpthread's timed waits, linked  | GetTickCount, its wraps     |
//   |                           | in statically                     | counted (ExtendTicks)       |
//   | GetFileInformationByHandle| File::Status (files_win32.cpp): a | none: no change time; size  |
//   | Ex (FileBasicInfo)        | source's change time              | and write time still count  |
//
// winpthread calls GetTickCount64 through its import slot, __imp__GetTickCount64@0; this file
// defines that slot, so the link takes it instead of the import from KERNEL32.dll. A binary
// whose link has this file before the run time's libraries (the objects of vexo_platform are:
// FinalPathOf and File::Status pull this one in) has no import of GetTickCount64.
#include "platform/win32/win32_internal.h"

namespace vexo::platform::detail {

namespace {

// KERNEL32.dll's function `name`, or null where this Windows has none. KERNEL32.dll is in
// every process, so it is never loaded here.
template <typename Function>
Function SystemCall(const char* name) {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), name);
    // Through the generic function pointer type, so the conversion to the real one is explicit.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
using TickFunction = ULONGLONG(WINAPI*)();
// GetFileInformationByHandleEx; its class FileBasicInfo (0) fills FILE_BASIC_INFO, whose
// ChangeTime is the third of its four LARGE_INTEGERs (the headers of XP declare neither).
using FileInfoFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
struct BasicInfo {
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
    DWORD FileAttributes;
};

// Each found once; a race only looks the same function up twice. No local statics: their guard
// may wait in winpthread, which may call TickCount64.
std::atomic<FinalPathFunction> final_path{nullptr};
std::atomic<bool> final_path_looked_up{false};
std::atomic<TickFunction> tick_count{nullptr};
std::atomic<FileInfoFunction> file_info{nullptr};
std::atomic<bool> file_info_looked_up{false};

std::atomic<std::uint64_t> extended_ticks{0};

ULONGLONG WINAPI ExtendedTickCount() { return ExtendTicks(extended_ticks, &::GetTickCount); }

}  // namespace

std::uint64_t ExtendTicks(std::atomic<std::uint64_t>& last, DWORD(WINAPI* read)()) {
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "cmpxchg8b expected");
    std::uint64_t seen = last.load();
    for (;;) {
        // Read after `seen` was loaded: the count that `seen` holds was read before it was
        // stored, so a smaller low part is a wrap, never an older reading.
        const DWORD now = read();
        std::uint64_t next = (seen & ~std::uint64_t{0xFFFFFFFF}) | now;
        if (now < static_cast<DWORD>(seen)) next += std::uint64_t{1} << 32;
        if (last.compare_exchange_weak(seen, next)) return next;
    }
}

DWORD FinalPathNameByHandle(HANDLE file, char* path, DWORD size) {
    if (!final_path_looked_up.load(std::memory_order_acquire)) {
        final_path.store(SystemCall<FinalPathFunction>("GetFinalPathNameByHandleA"));
        final_path_looked_up.store(true, std::memory_order_release);
    }
    const FinalPathFunction call = final_path.load();
    if (call == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    constexpr DWORD kNormalizedDosPath = 0;  // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS
    return call(file, path, size, kNormalizedDosPath);
}

std::optional<std::int64_t> ChangeTimeOf(HANDLE file) {
    if (!file_info_looked_up.load(std::memory_order_acquire)) {
        file_info.store(SystemCall<FileInfoFunction>("GetFileInformationByHandleEx"));
        file_info_looked_up.store(true, std::memory_order_release);
    }
    const FileInfoFunction call = file_info.load();
    constexpr int kFileBasicInfo = 0;
    BasicInfo basic{};
    if (call == nullptr || !call(file, kFileBasicInfo, &basic, sizeof basic)) return std::nullopt;
    return basic.ChangeTime.QuadPart;
}

ULONGLONG WINAPI TickCount64() {
    TickFunction call = tick_count.load(std::memory_order_acquire);
    if (call == nullptr) {
        call = SystemCall<TickFunction>("GetTickCount64");
        if (call == nullptr) call = &ExtendedTickCount;
        tick_count.store(call, std::memory_order_release);
    }
    return call();
}

}  // namespace vexo::platform::detail

// The import slot that winpthread's objects call GetTickCount64 through (the symbol's name is
// the one an import library would give it).
extern "C" {
vexo::platform::detail::TickFunction vexo_get_tick_count64_slot __asm__("__imp__GetTickCount64@0") =
    &vexo::platform::detail::TickCount64;
}
