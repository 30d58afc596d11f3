// The export table as a host sees it at run time, and the borlndmm.dll beside it.
#include <gtest/gtest.h>

#include "dll_test_util.h"

namespace vexo::test {
namespace {

struct ExportEntry {
    const char* name;
    int ordinal;
};
// Ordinal base 1, ordinals in alphabetical order of the names.
// clang-format off
constexpr ExportEntry kExports[] = {
    {.name = "CommonDecryptFile", .ordinal = 1},
    {.name = "CommonEncryptFile", .ordinal = 2},
    {.name = "GetDecryptCfg", .ordinal = 3},
    {.name = "GetEncryptCfg", .ordinal = 4},
};
// clang-format on

using Exports = DllTest;

TEST_F(Exports, ByNameAndByOrdinalAreTheSameFunctions) {
    for (const auto& e : kExports) {
        const auto byName = GetProcAddress(Dll().module, e.name);
        const auto byOrdinal = GetProcAddress(Dll().module, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " at ordinal " << e.ordinal;
    }
    EXPECT_EQ(GetProcAddress(Dll().module, MAKEINTRESOURCEA(5)), nullptr);
}

TEST_F(Exports, FourDistinctFunctions) {
    const void* all[] = {Dll().CommonDecryptFile, Dll().CommonEncryptFile, Dll().GetDecryptCfg, Dll().GetEncryptCfg};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(all[i], all[j]) << kExports[i].name << " " << kExports[j].name;
}

TEST_F(Exports, DecoratedNamesAreNotExported) {
    EXPECT_EQ(GetProcAddress(Dll().module, "CommonEncryptFile@16"), nullptr);
    EXPECT_EQ(GetProcAddress(Dll().module, "_CommonEncryptFile@16"), nullptr);
    EXPECT_EQ(GetProcAddress(Dll().module, "GetEncryptCfg@16"), nullptr);
}

TEST_F(Exports, LoadedFromTheExecutableFolderWithItsBorlndmm) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(Dll().module, path, MAX_PATH);
    EXPECT_EQ(std::string(path, n), ExecutableFolder() + "VexoCryptFile.dll");
    const DWORD m = GetModuleFileNameA(Dll().borlndmm, path, MAX_PATH);
    EXPECT_EQ(std::string(path, m), ExecutableFolder() + "borlndmm.dll");
    // A second load is the same module.
    HMODULE again = LoadLibraryA((ExecutableFolder() + "VexoCryptFile.dll").c_str());
    EXPECT_EQ(again, Dll().module);
    FreeLibrary(again);
}

// Our borlndmm.dll in its register convention: size in EAX, block in EAX; block in EAX and
// 0 back; block in EAX, size in EDX, block back. None takes a stack argument.
using Borlndmm = DllTest;

TEST_F(Borlndmm, GetReallocFreeInTheRegisterConvention) {
    const std::int32_t before = LiveBlocks();
    const CallResult got = CallRegister(MemoryManager().SysGetMem, 100);
    ASSERT_TRUE(Balanced(got));
    auto* block = reinterpret_cast<char*>(static_cast<std::uintptr_t>(got.eax));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LiveBlocks(), before + 1);
    std::memcpy(block, "0123456789", 10);

    const CallResult grown = CallRegister(MemoryManager().SysReallocMem, Word(block), 1 << 20);
    ASSERT_TRUE(Balanced(grown));
    auto* bigger = reinterpret_cast<char*>(static_cast<std::uintptr_t>(grown.eax));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(std::string(bigger, 10), "0123456789");
    EXPECT_EQ(LiveBlocks(), before + 1);

    const CallResult freed = CallRegister(MemoryManager().SysFreeMem, Word(bigger));
    ASSERT_TRUE(Balanced(freed));
    EXPECT_EQ(freed.eax, 0u);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Borlndmm, NoBlockForSizeZeroOrNegative) {
    const std::int32_t before = LiveBlocks();
    EXPECT_EQ(HeapCall(CallRegister(MemoryManager().SysGetMem, 0)), 0u);
    EXPECT_EQ(HeapCall(CallRegister(MemoryManager().SysGetMem, 0xFFFFFFFFu)), 0u);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Borlndmm, BlocksAreOnTheProcessHeap) {
    AnsiString s = NewString("on the process heap");
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, s - sizeof(StrHeader)));
    Release(s);
}

}  // namespace
}  // namespace vexo::test

// A C++ host compiled against the library's own header calls through its prototypes: the
// conventions that header spells (VEXO_STDCALL, VEXO_REGISTER) are the ones the DLL implements.
#include "library/dll/vexo_crypt_file.h"

namespace vexo::test {
namespace {

// A function pointer of the given type at the address GetProcAddress answered.
template <class Fn>
Fn As(const void* address) {
    static_assert(sizeof(Fn) == sizeof address);
    Fn fn;
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

TEST_F(Exports, HeaderPrototypesMatchTheDll) {
    const auto encryptCfg = As<decltype(&::GetEncryptCfg)>(Dll().GetEncryptCfg);
    const auto decryptCfg = As<decltype(&::GetDecryptCfg)>(Dll().GetDecryptCfg);
    const auto encryptFile = As<decltype(&::CommonEncryptFile)>(Dll().CommonEncryptFile);
    ASSERT_TRUE(encryptCfg && decryptCfg && encryptFile);

    AnsiString source = NewString("abc"), output = nullptr, message = nullptr;
    EXPECT_EQ(encryptCfg(source, nullptr, &output, &message), 1);
    EXPECT_EQ(Bytes(output), "900150983CD24FB0D6963F7D28E17F72abc");
    AnsiString plain = nullptr;
    EXPECT_EQ(decryptCfg(output, nullptr, &plain, &message), 1);
    EXPECT_EQ(Bytes(plain), "abc");
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(encryptFile("a", "a", nullptr, 0), 0);  // same path without DeleteSource: refused, nothing touched
    for (AnsiString* v : {&source, &output, &plain}) Release(*v);
}

}  // namespace
}  // namespace vexo::test
