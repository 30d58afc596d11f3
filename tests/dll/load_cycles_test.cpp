// A host that loads VexoCryptFile.dll for each use, as Delphi hosts often do: LoadLibrary, one
// call of each export, FreeLibrary, again and again. The process must end each cycle with what
// it had before (process_resources.h): no TLS index, heap block or handle more.
//
// This executable never holds the DLL itself (it never calls Dll()); only borlndmm.dll stays
// loaded, as in a host that shares its memory manager. One cycle runs before the counts are
// taken: it makes what a process makes once, the C run time's buffers, the DLL and what its run
// time sets up at the first load, which it keeps for the process's life (the DLL pins itself:
// library/dll/dll_main.cpp).
//
// 200 cycles by default (some 5 s under Wine); with VEXO_LONG_TESTS=1, 10,000 (some two
// minutes). Either count shows a leak of one of anything per cycle.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "dll_test_util.h"
#include "process_resources.h"
#include "support/scratch_dir.h"

namespace vexo::test {
namespace {

bool LongTests() {
    const char* v = std::getenv("VEXO_LONG_TESTS");
    return v != nullptr && std::string(v) == "1";
}

class LoadCycles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MemoryManager().complete()) << "borlndmm.dll not loaded";
        WriteFile(plain_, kPlain);
        source_ = NewString(kPlain);
        key_ = NewString(kFileKey);
    }
    void TearDown() override {
        Release(source_);
        Release(key_);
    }

    // One use: load, each export once with its known answer, unload. The file decryption runs
    // in place with DeleteSource, so that the registry of sources being replaced is used too.
    void UseOnce() {
        const VexoDll dll = LoadVexoDll();
        ASSERT_TRUE(dll.complete()) << "VexoCryptFile.dll not loaded, error " << GetLastError();
        EXPECT_EQ(CommonEncryptFile(dll, plain_.c_str(), cipher_.c_str(), kFileKey, 0).al(), 1);
        EXPECT_EQ(ReadFile(cipher_), kCipher);
        EXPECT_EQ(CommonDecryptFile(dll, cipher_.c_str(), cipher_.c_str(), kFileKey, 1).al(), 1);
        EXPECT_EQ(ReadFile(cipher_), kPlain);

        AnsiString encrypted = nullptr, decrypted = nullptr, message = nullptr;
        EXPECT_EQ(GetEncryptCfg(dll, source_, key_, &encrypted, &message).al(), 1);
        EXPECT_EQ(Bytes(encrypted), kEncryptedPlain);
        EXPECT_EQ(GetDecryptCfg(dll, encrypted, key_, &decrypted, &message).eax, 1u);
        EXPECT_EQ(Bytes(decrypted), kPlain);
        EXPECT_EQ(message, nullptr);
        for (AnsiString* v : {&encrypted, &decrypted, &message}) Release(*v);
        EXPECT_TRUE(FreeLibrary(dll.module));
    }

    ScratchDir dir;
    const std::string plain_ = dir.Path("plain.bin"), cipher_ = dir.Path("cipher.bin");
    AnsiString source_ = nullptr, key_ = nullptr;
};

TEST_F(LoadCycles, LeaveTheProcessAsTheyFoundIt) {
    const int cycles = LongTests() ? 10000 : 200;
    UseOnce();  // what a process makes once
    const ProcessResources before = CountProcessResources();
    const std::int32_t liveBlocks = LiveBlocks();
    for (int i = 0; i < cycles && !HasFailure(); ++i) UseOnce();
    const ProcessResources after = CountProcessResources();
    EXPECT_EQ(after, before) << "after " << cycles << " cycles; before: " << before << "; after: " << after;
    EXPECT_EQ(LiveBlocks(), liveBlocks);
}

// The DLL pins itself at its first load: FreeLibrary leaves it loaded, and a later load is the
// same module.
TEST_F(LoadCycles, TheFirstLoadStaysForTheProcess) {
    const VexoDll first = LoadVexoDll();
    ASSERT_TRUE(first.complete());
    EXPECT_TRUE(FreeLibrary(first.module));
    EXPECT_EQ(GetModuleHandleA("VexoCryptFile.dll"), first.module);
    const VexoDll again = LoadVexoDll();
    EXPECT_EQ(again.module, first.module);
    EXPECT_TRUE(FreeLibrary(again.module));
}

}  // namespace
}  // namespace vexo::test
