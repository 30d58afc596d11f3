// GetEncryptCfg and GetDecryptCfg through their register-convention exports, with Delphi
// AnsiStrings made in borlndmm.dll: Source in EAX, Key in EDX, the address of Output in ECX,
// the address of ErrorMessage on the stack (removed by the callee); Boolean in AL, Integer
// in EAX.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dll_test_util.h"
#include "import_patch.h"

// A stand-in for @Borlndmm@SysGetMem$qqri that has no memory: register convention (size in
// EAX, nothing on the stack), answers null in EAX and counts its calls.
asm(R"(
    .data
    .balign 4
    .globl _VexoNoMemoryCalls
_VexoNoMemoryCalls: .long 0
    .text
    .globl _VexoNoMemory
_VexoNoMemory:
    incl  _VexoNoMemoryCalls
    xorl  %eax, %eax
    ret
)");
extern "C" void VexoNoMemory();
extern "C" std::uint32_t VexoNoMemoryCalls;

namespace vexo::test {
namespace {

class ConfigStrings : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        blocksBefore = LiveBlocks();
    }
    // Every string the test made or received is released again: nothing leaks.
    void TearDown() override {
        for (AnsiString* v : {&source, &key, &output, &message}) Release(*v);
        EXPECT_EQ(LiveBlocks(), blocksBefore);
        EXPECT_FALSE(Exists(ExecutableFolder() + "Temp\\tmpSour.app"));
        EXPECT_FALSE(Exists(ExecutableFolder() + "Temp\\tmpDest.app"));
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::int32_t blocksBefore = 0;
    AnsiString source = nullptr, key = nullptr, output = nullptr, message = nullptr;
};

TEST_F(ConfigStrings, AbcUnderAnyKey) {
    source = NewString("abc");
    for (const char* k : {"", "k", "12345678", "a longer key text", "\x01\xFF"}) {
        Release(key);
        key = NewString(k);
        const CallResult enc = GetEncryptCfg(source, key, &output, &message);
        ASSERT_TRUE(Balanced(enc)) << k;
        EXPECT_EQ(enc.al(), 1) << k;
        EXPECT_TRUE(IsLibraryString(output, kAbcEncrypted, AnsiCodePage())) << k;
        EXPECT_EQ(message, nullptr) << k;
        EXPECT_TRUE(IsLibraryString(source, "abc", 1252)) << "the caller's Source is unchanged";

        AnsiString encrypted = output;
        output = nullptr;
        const CallResult dec = GetDecryptCfg(encrypted, key, &output, &message);
        ASSERT_TRUE(Balanced(dec)) << k;
        EXPECT_EQ(dec.eax, 1u) << k;  // all of EAX: an Integer
        EXPECT_TRUE(IsLibraryString(output, "abc", AnsiCodePage())) << k;
        EXPECT_EQ(message, nullptr) << k;
        Release(encrypted);
        Release(output);
    }
}

// Output carries the ANSI code page of the library (the process's here), messages 936. The
// CTest run dll_host_test_cp936 sets VEXO_EXPECT_ACP=936 with a Chinese Wine locale.
TEST_F(ConfigStrings, OutputCarriesTheAnsiCodePage) {
    if (const char* expected = std::getenv("VEXO_EXPECT_ACP")) {
        ASSERT_EQ(GetACP(), std::stoul(expected));
    }
    source = NewString("abc");
    ASSERT_EQ(GetEncryptCfg(source, nullptr, &output, &message).al(), 1);
    EXPECT_EQ(HeaderOf(output).codePage, GetACP());
    ASSERT_EQ(GetDecryptCfg(nullptr, nullptr, &output, &message).eax, 0u);
    EXPECT_EQ(HeaderOf(message).codePage, kMessageCodePage);
}

TEST_F(ConfigStrings, RoundTripOfBytesWithZerosAtEveryStackAlignment) {
    std::uint32_t misalign = 0;
    for (std::size_t n : {1u, 7u, 8u, 9u, 16u, 33u, 100u, 1000u}) {
        std::string plain = RandomBytes(n, static_cast<std::uint32_t>(n));
        plain[0] = '\0';
        plain[n / 2] = '\0';
        Release(source);
        source = NewString(plain);
        Release(key);
        key = NewString(std::string("k\0e", 3));
        misalign = (misalign + 4) % 16;

        const CallResult enc = GetEncryptCfg(source, key, &output, &message, misalign);
        ASSERT_TRUE(Balanced(enc)) << n;
        ASSERT_EQ(enc.al(), 1) << n << " " << ToHex(Bytes(message));
        ASSERT_EQ(Bytes(output).size(), 32 + n);

        // Only the bytes of Key before its first zero count.
        AnsiString shortKey = NewString("k");
        AnsiString same = nullptr;
        EXPECT_EQ(GetEncryptCfg(source, shortKey, &same, &message).al(), 1);
        EXPECT_EQ(Bytes(same), Bytes(output)) << n;
        Release(same);
        Release(shortKey);

        AnsiString encrypted = output;
        output = nullptr;
        const CallResult dec = GetDecryptCfg(encrypted, key, &output, &message, misalign);
        ASSERT_TRUE(Balanced(dec)) << n;
        EXPECT_EQ(dec.eax, 1u) << n;
        EXPECT_TRUE(IsLibraryString(output, plain, AnsiCodePage())) << n;
        Release(encrypted);
        Release(output);
    }
    EXPECT_EQ(message, nullptr);
}

// Constants (reference count -1) may lie in read-only memory: the library reads them and
// never writes to them, neither as Source and Key nor as the old value of Output or
// ErrorMessage.
TEST_F(ConfigStrings, ConstantsInReadOnlyMemoryAreNeverWritten) {
    const ReadOnlyString constSource("abc"), constKey("constant key"), oldOutput("an old output"),
        oldMessage("an old message", 936);
    output = oldOutput.get();
    message = oldMessage.get();

    const CallResult enc = GetEncryptCfg(constSource.get(), constKey.get(), &output, &message);
    ASSERT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 1);
    EXPECT_TRUE(IsLibraryString(output, kAbcEncrypted, AnsiCodePage()));
    EXPECT_EQ(message, oldMessage.get());  // unchanged on success

    AnsiString encrypted = output;
    output = oldOutput.get();
    const CallResult failed = GetDecryptCfg(nullptr, constKey.get(), &output, &message);
    ASSERT_TRUE(Balanced(failed));
    EXPECT_EQ(failed.eax, 0u);
    EXPECT_EQ(output, oldOutput.get());  // unchanged on failure
    EXPECT_TRUE(IsLibraryString(message, kDecryptNoSource, kMessageCodePage));

    EXPECT_TRUE(constSource.Intact());
    EXPECT_TRUE(constKey.Intact());
    EXPECT_TRUE(oldOutput.Intact());
    EXPECT_TRUE(oldMessage.Intact());
    output = nullptr;  // the constant is not ours to release
    Release(encrypted);
}

// A string held by two variables: replacing one leaves the other holding it, once.
TEST_F(ConfigStrings, SharedOldStringKeepsItsOtherReference) {
    source = NewString("abc");
    AnsiString other = NewString("shared by two variables");
    const std::int32_t blocks = LiveBlocks();
    output = other;
    __atomic_add_fetch(reinterpret_cast<std::int32_t*>(other - 8), 1, __ATOMIC_SEQ_CST);  // := other
    ASSERT_EQ(RefCount(other), 2);

    const CallResult enc = GetEncryptCfg(source, nullptr, &output, &message);
    ASSERT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 1);
    EXPECT_TRUE(IsLibraryString(output, kAbcEncrypted, AnsiCodePage()));
    EXPECT_EQ(RefCount(other), 1);
    EXPECT_EQ(Bytes(other), "shared by two variables");
    EXPECT_EQ(LiveBlocks(), blocks + 1);

    // The same for ErrorMessage on failure.
    message = other;
    __atomic_add_fetch(reinterpret_cast<std::int32_t*>(other - 8), 1, __ATOMIC_SEQ_CST);
    const CallResult failed = GetEncryptCfg(nullptr, nullptr, &output, &message);
    ASSERT_TRUE(Balanced(failed));
    EXPECT_EQ(failed.al(), 0);
    EXPECT_TRUE(IsLibraryString(message, kEncryptNoSource, kMessageCodePage));
    EXPECT_EQ(RefCount(other), 1);
    EXPECT_EQ(Bytes(other), "shared by two variables");
    EXPECT_EQ(LiveBlocks(), blocks + 2);
    Release(other);
}

// The only reference to the old string: it is freed in borlndmm.dll.
TEST_F(ConfigStrings, SoleOldStringIsFreed) {
    source = NewString("abc");
    output = NewString("old output");
    message = NewString("old message");
    const std::int32_t blocks = LiveBlocks();
    const AnsiString oldMessage = message;

    EXPECT_EQ(GetEncryptCfg(source, nullptr, &output, &message).al(), 1);
    EXPECT_EQ(LiveBlocks(), blocks);  // one made, one freed
    EXPECT_EQ(message, oldMessage);

    EXPECT_EQ(GetDecryptCfg(nullptr, nullptr, &output, &message).eax, 0u);
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_TRUE(IsLibraryString(output, kAbcEncrypted, AnsiCodePage()));
    EXPECT_TRUE(IsLibraryString(message, kDecryptNoSource, kMessageCodePage));
}

TEST_F(ConfigStrings, LongStrings) {
    const std::string plain = RandomBytes(1 << 20, 11);
    source = NewString(plain);
    key = NewString("long key");
    output = NewString(RandomBytes(1 << 20, 12));  // a long old value, freed by the call
    const std::int32_t blocks = LiveBlocks();

    const CallResult enc = GetEncryptCfg(source, key, &output, &message);
    ASSERT_TRUE(Balanced(enc));
    ASSERT_EQ(enc.al(), 1) << ToHex(Bytes(message));
    EXPECT_EQ(LiveBlocks(), blocks);
    const std::string encrypted = Bytes(output);
    ASSERT_EQ(encrypted.size(), 32 + plain.size());
    EXPECT_EQ(HeaderOf(output).refCount, 1);
    EXPECT_EQ(output[encrypted.size()], '\0');

    Release(source);
    source = output;
    output = nullptr;
    const CallResult dec = GetDecryptCfg(source, key, &output, &message);
    ASSERT_TRUE(Balanced(dec));
    EXPECT_EQ(dec.eax, 1u);
    EXPECT_TRUE(IsLibraryString(output, plain, AnsiCodePage()));
    EXPECT_EQ(message, nullptr);
}

TEST_F(ConfigStrings, EmptySourceGivesTheMessageAndLeavesOutput) {
    output = NewString("kept");
    const AnsiString kept = output;

    const CallResult enc = GetEncryptCfg(nullptr, nullptr, &output, &message);
    ASSERT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 0);
    EXPECT_EQ(Bytes(message).size(), 24u);
    EXPECT_TRUE(IsLibraryString(message, kEncryptNoSource, kMessageCodePage));
    EXPECT_EQ(output, kept);
    EXPECT_TRUE(IsLibraryString(output, "kept", 1252));

    const CallResult dec = GetDecryptCfg(nullptr, nullptr, &output, &message);
    ASSERT_TRUE(Balanced(dec));
    EXPECT_EQ(dec.eax, 0u);
    EXPECT_TRUE(IsLibraryString(message, kDecryptNoSource, kMessageCodePage));
    EXPECT_EQ(output, kept);
}

TEST_F(ConfigStrings, ChecksumMismatchAnswersMinusOne) {
    output = NewString("kept");
    const AnsiString kept = output;
    for (const std::string& bad : {std::string("x"), std::string("900150983cd24fb0d6963f7d28e17f72abc"),
                                   kAbcEncrypted.substr(0, kAbcEncrypted.size() - 1)}) {
        Release(source);
        source = NewString(bad);
        const CallResult dec = GetDecryptCfg(source, nullptr, &output, &message);
        ASSERT_TRUE(Balanced(dec));
        EXPECT_EQ(dec.eax, 0xFFFFFFFFu) << bad;  // -1 in all of EAX
        EXPECT_TRUE(IsLibraryString(message, kDecryptChecksum, kMessageCodePage));
        EXPECT_EQ(output, kept);
    }
}

TEST_F(ConfigStrings, NullVariableAddressesAreRefused) {
    source = NewString("abc");
    const CallResult enc = GetEncryptCfg(source, nullptr, nullptr, &message);
    ASSERT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 0);
    EXPECT_EQ(message, nullptr);
    const CallResult dec = GetDecryptCfg(source, nullptr, &output, nullptr);
    ASSERT_TRUE(Balanced(dec));
    EXPECT_EQ(dec.eax, 0u);
    EXPECT_EQ(output, nullptr);
}

// When borlndmm.dll has no block for the new string, the call fails without touching either
// variable, and the thread's last error says why.
TEST_F(ConfigStrings, NoMemoryForTheNewStringLeavesBothVariables) {
    source = NewString("abc");
    output = NewString("old output");
    message = NewString("old message");
    AnsiString encrypted = NewString(kAbcEncrypted);
    const AnsiString oldOutput = output, oldMessage = message;
    {
        const ImportPatch noMemory(Dll().module, "borlndmm.dll", "@Borlndmm@SysGetMem$qqri",
                                   reinterpret_cast<const void*>(&VexoNoMemory));
        ASSERT_TRUE(noMemory.active()) << "VexoCryptFile.dll imports @Borlndmm@SysGetMem$qqri from borlndmm.dll";
        const std::uint32_t callsBefore = VexoNoMemoryCalls;
        const std::int32_t blocks = LiveBlocks();

        struct Case {
            const char* name;
            bool encrypt;
            AnsiString source;
        };
        // clang-format off
        const Case cases[] = {
            {.name = "encrypt, success", .encrypt = true, .source = source},
            {.name = "encrypt, message", .encrypt = true, .source = nullptr},
            {.name = "decrypt, success", .encrypt = false, .source = encrypted},
            {.name = "decrypt, message", .encrypt = false, .source = source},
        };
        // clang-format on
        for (const Case& c : cases) {
            SetLastError(0);
            const CallResult r = c.encrypt ? GetEncryptCfg(c.source, nullptr, &output, &message)
                                           : GetDecryptCfg(c.source, nullptr, &output, &message);
            const DWORD error = GetLastError();
            ASSERT_TRUE(Balanced(r)) << c.name;
            EXPECT_EQ(c.encrypt ? r.al() : r.eax, 0u) << c.name;
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << c.name;
            EXPECT_EQ(output, oldOutput) << c.name;
            EXPECT_EQ(message, oldMessage) << c.name;
            EXPECT_EQ(RefCount(output), 1) << c.name;
            EXPECT_EQ(RefCount(message), 1) << c.name;
        }
        EXPECT_EQ(VexoNoMemoryCalls - callsBefore, 4u);
        EXPECT_EQ(LiveBlocks(), blocks);
    }
    // The import restored, the library allocates again.
    EXPECT_EQ(GetEncryptCfg(source, nullptr, &output, &message).al(), 1);
    EXPECT_TRUE(IsLibraryString(output, kAbcEncrypted, AnsiCodePage()));
    Release(encrypted);
}

// 100,000 calls that replace a string each time: the heap's live block count does not grow,
// and every call leaves the stack and the callee-saved registers as it found them.
TEST_F(ConfigStrings, ManyCallsNeitherLeakNorUnbalance) {
    source = NewString("x");  // fails the checksum: no staging file is written
    output = NewString("kept");
    message = NewString("first");
    const std::int32_t blocks = LiveBlocks();
    int unbalanced = 0, wrong = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t misalign = static_cast<std::uint32_t>(i % 4) * 4;
        const CallResult r = (i % 2 == 0) ? GetEncryptCfg(nullptr, source, &output, &message, misalign)
                                          : GetDecryptCfg(source, nullptr, &output, &message, misalign);
        unbalanced += r.balanced() ? 0 : 1;
        wrong += (i % 2 == 0 ? r.al() == 0 : r.eax == 0xFFFFFFFFu) ? 0 : 1;
    }
    EXPECT_EQ(unbalanced, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_TRUE(IsLibraryString(message, kDecryptChecksum, kMessageCodePage));
    EXPECT_TRUE(IsLibraryString(output, "kept", 1252));
}

// Round trips through the staging files, repeated: no block is left behind either.
TEST_F(ConfigStrings, RepeatedRoundTripsDoNotLeak) {
    source = NewString("repeated configuration string");
    key = NewString("key");
    const std::int32_t blocks = LiveBlocks();
    for (int i = 0; i < 200; ++i) {
        const CallResult enc = GetEncryptCfg(source, key, &output, &message);
        ASSERT_TRUE(Balanced(enc));
        ASSERT_EQ(enc.al(), 1) << i;
        AnsiString plain = nullptr;
        const CallResult dec = GetDecryptCfg(output, key, &plain, &message);
        ASSERT_TRUE(Balanced(dec));
        ASSERT_EQ(dec.eax, 1u) << i;
        ASSERT_EQ(Bytes(plain), "repeated configuration string");
        Release(plain);
    }
    EXPECT_EQ(LiveBlocks(), blocks + 1);  // the last output
}

}  // namespace
}  // namespace vexo::test
