// The test host's side of the boundary: VexoCryptFile.dll loaded as a legacy host loads it,
// its exports called through the hand-written conventions of call_thunk.h, and Delphi
// AnsiStrings made and released in borlndmm.dll the way Delphi's run time does. The string
// layout is spelled out here independently of the DLL's own header.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "call_thunk.h"

namespace vexo::test {

// The folder of the test executable, with its final backslash.
inline std::string ExecutableFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\:") + 1);
}

inline const void* Proc(HMODULE m, const char* name) {
    return m ? reinterpret_cast<const void*>(GetProcAddress(m, name)) : nullptr;
}

// borlndmm.dll, loaded once from the executable's folder and kept for the process's life, as a
// Delphi host that shares its memory manager keeps it. Every string the helpers below make or
// release goes through it, so they never hold VexoCryptFile.dll loaded.
struct MemoryManagerDll {
    HMODULE module = nullptr;
    const void* SysGetMem = nullptr;
    const void* SysFreeMem = nullptr;
    const void* SysReallocMem = nullptr;
    const void* BlockCount = nullptr;

    bool complete() const { return SysGetMem && SysFreeMem && SysReallocMem && BlockCount; }
};

inline const MemoryManagerDll& MemoryManager() {
    static const MemoryManagerDll mm = [] {
        MemoryManagerDll m;
        m.module = LoadLibraryA((ExecutableFolder() + "borlndmm.dll").c_str());
        m.SysGetMem = Proc(m.module, "@Borlndmm@SysGetMem$qqri");
        m.SysFreeMem = Proc(m.module, "@Borlndmm@SysFreeMem$qqrpv");
        m.SysReallocMem = Proc(m.module, "@Borlndmm@SysReallocMem$qqrpvi");
        m.BlockCount = Proc(m.module, "VexoHeapBlockCount");
        return m;
    }();
    return mm;
}

struct VexoDll {
    HMODULE module = nullptr;
    HMODULE borlndmm = nullptr;  // the module VexoCryptFile.dll imports statically
    // The exports, by name.
    const void* CommonDecryptFile = nullptr;
    const void* CommonEncryptFile = nullptr;
    const void* GetDecryptCfg = nullptr;
    const void* GetEncryptCfg = nullptr;

    bool complete() const {
        return CommonDecryptFile && CommonEncryptFile && GetDecryptCfg && GetEncryptCfg && borlndmm;
    }
};

// A new load, by LoadLibraryA from the executable's folder (where borlndmm.dll lies too), as a
// legacy host loads it; FreeLibrary(module) ends it.
inline VexoDll LoadVexoDll() {
    VexoDll d;
    d.module = LoadLibraryA((ExecutableFolder() + "VexoCryptFile.dll").c_str());
    d.CommonDecryptFile = Proc(d.module, "CommonDecryptFile");
    d.CommonEncryptFile = Proc(d.module, "CommonEncryptFile");
    d.GetDecryptCfg = Proc(d.module, "GetDecryptCfg");
    d.GetEncryptCfg = Proc(d.module, "GetEncryptCfg");
    d.borlndmm = GetModuleHandleA("borlndmm.dll");
    return d;
}

// Loaded once and kept for the process's life.
inline const VexoDll& Dll() {
    static const VexoDll dll = LoadVexoDll();
    return dll;
}

// Both DLLs with all their functions, and one memory manager for host and library.
inline bool DllComplete() {
    return Dll().complete() && MemoryManager().complete() && Dll().borlndmm == MemoryManager().module;
}

// A call into borlndmm.dll whose convention does not hold is a broken test host.
inline std::uint32_t HeapCall(const CallResult& r) {
    if (!r.balanced()) throw std::logic_error("borlndmm.dll call left the stack or registers changed");
    return r.eax;
}

// The number of live blocks in borlndmm.dll.
inline std::int32_t LiveBlocks() {
    return static_cast<std::int32_t>(HeapCall(CallStdcall(MemoryManager().BlockCount, {})));
}

// --- Delphi AnsiStrings -------------------------------------------------------------------
//
// A pointer to the first character, null for the empty string; the 12 bytes before it:
// code page (16 bits, at -12), element size 1 (16 bits, at -10), reference count (32 bits,
// at -8; -1 for a constant), length (32 bits, at -4); one zero byte after the characters.

using AnsiString = char*;

struct StrHeader {
    std::uint16_t codePage;
    std::uint16_t elemSize;
    std::int32_t refCount;
    std::int32_t length;
};
static_assert(sizeof(StrHeader) == 12);

inline StrHeader HeaderOf(const char* s) {
    StrHeader h;
    std::memcpy(&h, s - sizeof h, sizeof h);
    return h;
}

inline std::int32_t RefCount(const char* s) { return HeaderOf(s).refCount; }

// The bytes of a string, counted by its header.
inline std::string Bytes(const char* s) {
    return s ? std::string(s, static_cast<std::size_t>(HeaderOf(s).length)) : std::string();
}

// A new string of one block of borlndmm.dll, as a Delphi host makes it.
inline AnsiString NewString(std::string_view bytes, std::int32_t refCount = 1, std::uint16_t codePage = 1252) {
    if (bytes.empty()) return nullptr;
    const std::uint32_t size = static_cast<std::uint32_t>(sizeof(StrHeader) + bytes.size() + 1);
    auto* block =
        reinterpret_cast<char*>(static_cast<std::uintptr_t>(HeapCall(CallRegister(MemoryManager().SysGetMem, size))));
    if (!block) throw std::bad_alloc();
    const StrHeader h{codePage, 1, refCount, static_cast<std::int32_t>(bytes.size())};
    std::memcpy(block, &h, sizeof h);
    std::memcpy(block + sizeof h, bytes.data(), bytes.size());
    block[sizeof h + bytes.size()] = '\0';
    return block + sizeof h;
}

// Releases the string of a variable and empties it, as Delphi's _LStrClr does.
inline void Release(AnsiString& var) {
    AnsiString s = var;
    var = nullptr;
    if (!s) return;
    auto* count = reinterpret_cast<std::int32_t*>(s - 8);
    if (*count > 0 && InterlockedDecrement(reinterpret_cast<volatile LONG*>(count)) == 0)
        if (HeapCall(CallRegister(MemoryManager().SysFreeMem, Word(s - sizeof(StrHeader)))) != 0)
            throw std::runtime_error("SysFreeMem failed");
}

// A string constant as a Delphi compiler lays it out: reference count -1, in a page that is
// read-only after construction, so that any write to it faults.
class ReadOnlyString {
public:
    explicit ReadOnlyString(std::string_view bytes, std::uint16_t codePage = 1252) : bytes_(bytes) {
        size_ = sizeof(StrHeader) + bytes.size() + 1;
        page_ = static_cast<char*>(VirtualAlloc(nullptr, size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!page_) throw std::bad_alloc();
        const StrHeader h{codePage, 1, -1, static_cast<std::int32_t>(bytes.size())};
        std::memcpy(page_, &h, sizeof h);
        std::memcpy(page_ + sizeof h, bytes.data(), bytes.size());
        page_[size_ - 1] = '\0';
        image_.assign(page_, size_);
        DWORD old;
        if (!VirtualProtect(page_, size_, PAGE_READONLY, &old)) throw std::runtime_error("VirtualProtect");
    }
    ~ReadOnlyString() { VirtualFree(page_, 0, MEM_RELEASE); }
    ReadOnlyString(const ReadOnlyString&) = delete;
    ReadOnlyString& operator=(const ReadOnlyString&) = delete;

    AnsiString get() const { return page_ + sizeof(StrHeader); }
    // The page still holds exactly what the constructor wrote, and is still read-only.
    bool Intact() const {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(page_, &info, sizeof info);
        return info.Protect == PAGE_READONLY && std::string(page_, size_) == image_;
    }

private:
    std::string bytes_;
    std::size_t size_ = 0;
    char* page_ = nullptr;
    std::string image_;
};

// --- the exports, called in their conventions -----------------------------------------------
//
// Each of a given load of the DLL, or of Dll() when none is given.

inline CallResult CommonEncryptFile(const VexoDll& dll, const char* s, const char* d, const char* k, std::uint32_t del,
                                    std::uint32_t misalign = 0) {
    return CallStdcall(dll.CommonEncryptFile, {Word(s), Word(d), Word(k), del}, misalign);
}
inline CallResult CommonDecryptFile(const VexoDll& dll, const char* s, const char* d, const char* k, std::uint32_t del,
                                    std::uint32_t misalign = 0) {
    return CallStdcall(dll.CommonDecryptFile, {Word(s), Word(d), Word(k), del}, misalign);
}
// Source in EAX, Key in EDX, @Output in ECX, @ErrorMessage on the stack.
inline CallResult GetEncryptCfg(const VexoDll& dll, const char* source, const char* key, AnsiString* output,
                                AnsiString* message, std::uint32_t misalign = 0) {
    return CallRegister(dll.GetEncryptCfg, Word(source), Word(key), Word(output), {Word(message)}, misalign);
}
inline CallResult GetDecryptCfg(const VexoDll& dll, const char* source, const char* key, AnsiString* output,
                                AnsiString* message, std::uint32_t misalign = 0) {
    return CallRegister(dll.GetDecryptCfg, Word(source), Word(key), Word(output), {Word(message)}, misalign);
}

inline CallResult CommonEncryptFile(const char* s, const char* d, const char* k, std::uint32_t del,
                                    std::uint32_t misalign = 0) {
    return CommonEncryptFile(Dll(), s, d, k, del, misalign);
}
inline CallResult CommonDecryptFile(const char* s, const char* d, const char* k, std::uint32_t del,
                                    std::uint32_t misalign = 0) {
    return CommonDecryptFile(Dll(), s, d, k, del, misalign);
}
inline CallResult GetEncryptCfg(const char* source, const char* key, AnsiString* output, AnsiString* message,
                                std::uint32_t misalign = 0) {
    return GetEncryptCfg(Dll(), source, key, output, message, misalign);
}
inline CallResult GetDecryptCfg(const char* source, const char* key, AnsiString* output, AnsiString* message,
                                std::uint32_t misalign = 0) {
    return GetDecryptCfg(Dll(), source, key, output, message, misalign);
}

}  // namespace vexo::test
