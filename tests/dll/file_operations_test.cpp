// CommonEncryptFile and CommonDecryptFile through their stdcall exports: four 32-bit
// arguments pushed right to left, removed by the callee, Boolean in AL.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dll_test_util.h"
#include "support/scratch_dir.h"

namespace vexo::test {
namespace {

// Encrypts and decrypts small files in a scratch folder through the DLL's two file exports, then
// judges each call by its returned byte, its stack balance and what is left on disk. Most tests
// write seeded random bytes, make the call, and read the files back to compare contents and folder
// listing. The listing matters because a stray temporary file would otherwise go unnoticed. Tests
// share only the key and the fixture's folder helpers, so they can run in any order.
constexpr char kKey[] = "file key";

class FileOperations : public DllTest {
protected:
    // The names in the scratch folder.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
            names.push_back(e.path().filename().string());
        // directory_iterator gives entries in no specified order, so the names are sorted to let
        // tests compare the whole listing with a fixed vector.
        std::sort(names.begin(), names.end());
        return names;
    }
    // GoogleTest builds a new fixture object for each test, so files from one test do not show up
    // in another's listing.
    ScratchDir dir;
};

TEST_F(FileOperations, EncryptToAnotherFileAndDecryptBack) {
    // 8005 bytes make 1000 whole 8-byte blocks and a 5-byte remainder, so one file covers both the
    // enciphered part and the tail.
    const std::string plain = RandomBytes(8 * 1000 + 5, 1);
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin"), c = dir.Path("c.bin");
    WriteFile(a, plain);

    const CallResult enc = CommonEncryptFile(a.c_str(), b.c_str(), kKey, 0);
    EXPECT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 1);
    const std::string cipher = ReadFile(b);
    // This must stop the test on failure: substr(8000) below throws if the output is shorter than
    // 8000 bytes.
    ASSERT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher.substr(0, 8000), plain.substr(0, 8000));
    EXPECT_EQ(cipher.substr(8000), plain.substr(8000));  // the 5-byte tail is copied unchanged
    EXPECT_EQ(ReadFile(a), plain);                       // source kept

    const CallResult dec = CommonDecryptFile(b.c_str(), c.c_str(), kKey, 0);
    EXPECT_TRUE(Balanced(dec));
    EXPECT_EQ(dec.al(), 1);
    EXPECT_EQ(ReadFile(c), plain);
}

TEST_F(FileOperations, BalancedAtEveryStackAlignment) {
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    WriteFile(a, RandomBytes(100, 2));
    // The four offsets cover each 4-byte position within a 16-byte stack alignment.
    for (std::uint32_t misalign : {0u, 4u, 8u, 12u}) {
        const CallResult r = CommonEncryptFile(a.c_str(), b.c_str(), kKey, 0, misalign);
        EXPECT_TRUE(Balanced(r)) << "misalign " << misalign;
        EXPECT_EQ(r.al(), 1) << "misalign " << misalign;
        // Decrypting back over a.bin gives the next round its input, so damage in one round
        // carries on to the final comparison.
        const CallResult d = CommonDecryptFile(b.c_str(), a.c_str(), kKey, 0, misalign);
        EXPECT_TRUE(Balanced(d)) << "misalign " << misalign;
        EXPECT_EQ(d.al(), 1) << "misalign " << misalign;
    }
    // The same size and seed give the same bytes again, so the original need not be kept in a
    // variable.
    EXPECT_EQ(ReadFile(a), RandomBytes(100, 2));
}

TEST_F(FileOperations, InPlaceWithDeleteSource) {
    // 4099 bytes are 512 whole blocks and a 3-byte tail, so the in-place path also meets an
    // incomplete block.
    const std::string plain = RandomBytes(4096 + 3, 3);
    const std::string f = dir.Path("app.cfg");
    WriteFile(f, plain);

    const CallResult enc = CommonEncryptFile(f.c_str(), f.c_str(), kKey, 1);
    EXPECT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 1);
    EXPECT_EQ(Listing(), std::vector<std::string>{"app.cfg"});  // no tmp_ file remains
    const std::string cipher = ReadFile(f);
    EXPECT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher, plain);

    const CallResult dec = CommonDecryptFile(f.c_str(), f.c_str(), kKey, 1);
    EXPECT_TRUE(Balanced(dec));
    EXPECT_EQ(dec.al(), 1);
    EXPECT_EQ(Listing(), std::vector<std::string>{"app.cfg"});
    EXPECT_EQ(ReadFile(f), plain);
}

TEST_F(FileOperations, SeparateFilesWithDeleteSource) {
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    WriteFile(a, RandomBytes(64, 4));
    const CallResult r = CommonEncryptFile(a.c_str(), b.c_str(), kKey, 1);
    EXPECT_TRUE(Balanced(r));
    EXPECT_EQ(r.al(), 1);
    // With two different paths, DeleteSource removes the source, unlike the in-place case, where
    // the name stays and its contents are replaced.
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(ReadFile(b).size(), 64u);
}

// Only the lowest byte of DeleteSource counts: 2 is true, 256 false.
TEST_F(FileOperations, DeleteSourceCountsOnlyItsLowestByte) {
    const std::string plain = RandomBytes(80, 5);
    const std::string f = dir.Path("same.bin");
    WriteFile(f, plain);

    // 256: false, and with the same path nothing is touched.
    const CallResult refused = CommonEncryptFile(f.c_str(), f.c_str(), kKey, 256);
    EXPECT_TRUE(Balanced(refused));
    EXPECT_EQ(refused.al(), 0);
    EXPECT_EQ(ReadFile(f), plain);
    EXPECT_EQ(Listing(), std::vector<std::string>{"same.bin"});
    // 0xFFFFFF00 has every upper bit set but a zero low byte, so it still counts as false and the
    // same-path call is refused.
    const CallResult refusedToo = CommonDecryptFile(f.c_str(), f.c_str(), kKey, 0xFFFFFF00u);
    EXPECT_EQ(refusedToo.al(), 0);
    EXPECT_EQ(ReadFile(f), plain);

    // 2: true, in place.
    const CallResult inPlace = CommonEncryptFile(f.c_str(), f.c_str(), kKey, 2);
    EXPECT_TRUE(Balanced(inPlace));
    EXPECT_EQ(inPlace.al(), 1);
    EXPECT_NE(ReadFile(f), plain);
    EXPECT_EQ(Listing(), std::vector<std::string>{"same.bin"});
    // 0x102 is 258, with low byte 2: true despite the extra higher bit. This also restores the
    // plain bytes for the next step.
    EXPECT_EQ(CommonDecryptFile(f.c_str(), f.c_str(), kKey, 0x102).al(), 1);
    EXPECT_EQ(ReadFile(f), plain);

    // 256 with two paths: the source is kept.
    const std::string g = dir.Path("other.bin");
    EXPECT_EQ(CommonEncryptFile(f.c_str(), g.c_str(), kKey, 256).al(), 1);
    EXPECT_TRUE(Exists(f));
    EXPECT_TRUE(Exists(g));
}

TEST_F(FileOperations, NullKeyIsTheEmptyKey) {
    const std::string a = dir.Path("a.bin");
    WriteFile(a, RandomBytes(800, 6));
    const std::string byNull = dir.Path("null.bin"), byEmpty = dir.Path("empty.bin"), byQ = dir.Path("q.bin");
    EXPECT_EQ(CommonEncryptFile(a.c_str(), byNull.c_str(), nullptr, 0).al(), 1);
    EXPECT_EQ(CommonEncryptFile(a.c_str(), byEmpty.c_str(), "", 0).al(), 1);
    EXPECT_EQ(CommonEncryptFile(a.c_str(), byQ.c_str(), "????????", 0).al(), 1);
    EXPECT_EQ(ReadFile(byNull), ReadFile(byEmpty));
    EXPECT_EQ(ReadFile(byNull), ReadFile(byQ));
    // Without this check, three plain copies of the source would satisfy the two equalities above.
    EXPECT_NE(ReadFile(byNull), ReadFile(a));
}

TEST_F(FileOperations, NullSourceOrDestinationFails) {
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    const std::string plain = RandomBytes(40, 7);
    WriteFile(a, plain);

    const CallResult noSource = CommonEncryptFile(nullptr, b.c_str(), kKey, 0);
    EXPECT_TRUE(Balanced(noSource));
    EXPECT_EQ(noSource.al(), 0);
    EXPECT_FALSE(Exists(b));

    // DeleteSource is 1 here so that the check below also proves a failed call does not delete its
    // source.
    const CallResult noDestination = CommonDecryptFile(a.c_str(), nullptr, kKey, 1);
    EXPECT_TRUE(Balanced(noDestination));
    EXPECT_EQ(noDestination.al(), 0);
    EXPECT_EQ(ReadFile(a), plain);

    const CallResult nothing = CommonEncryptFile(nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(Balanced(nothing));
    EXPECT_EQ(nothing.al(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.bin"});
}

// A source that another handle holds open without sharing: the job's error does not cross
// the boundary; the export answers false with the system's code as the last error, no output
// is left and an older destination keeps its bytes.
TEST_F(FileOperations, SourceHeldOpenElsewhereFailsWithSharingViolation) {
    const std::string plain = RandomBytes(1000, 8);
    const std::string a = dir.Path("held.bin"), b = dir.Path("out.bin");
    WriteFile(a, plain);
    WriteFile(b, "an older output");
    // Share mode 0 makes any other attempt to open the file for reading, writing or deletion fail
    // until this handle is closed.
    HANDLE held = CreateFileA(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // The exports are held as plain pointers so that one loop can drive both, each with a separate
    // destination and in place.
    struct Case {
        const char* name;
        const void* fn;
        std::string destination;
    };
    // clang-format off
    const Case cases[] = {
        {.name = "encrypt", .fn = Dll().CommonEncryptFile, .destination = b},
        {.name = "decrypt", .fn = Dll().CommonDecryptFile, .destination = b},
        {.name = "encrypt in place", .fn = Dll().CommonEncryptFile, .destination = a},
        {.name = "decrypt in place", .fn = Dll().CommonDecryptFile, .destination = a},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Clearing the last error keeps a code left by the previous case from passing for this
        // one's.
        SetLastError(0);
        const CallResult r = CallStdcall(c.fn, {Word(a.c_str()), Word(c.destination.c_str()), Word(kKey), 1});
        // Read straight after the call, because the checks below make system calls of their own
        // that may overwrite it.
        const DWORD error = GetLastError();
        EXPECT_TRUE(Balanced(r)) << c.name;
        EXPECT_EQ(r.al(), 0) << c.name;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << c.name;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"held.bin", "out.bin"})) << c.name;  // no tmp_ file
        EXPECT_EQ(ReadFile(b), "an older output") << c.name;
    }
    // The source can be read back only after the exclusive handle is closed, so its check waits
    // until after the loop.
    CloseHandle(held);
    EXPECT_EQ(ReadFile(a), plain);
}

TEST_F(FileOperations, MissingSourceFails) {
    const std::string a = dir.Path("missing.bin"), b = dir.Path("b.bin");
    const CallResult r = CommonEncryptFile(a.c_str(), b.c_str(), kKey, 0);
    EXPECT_TRUE(Balanced(r));
    EXPECT_EQ(r.al(), 0);
    const CallResult inPlace = CommonDecryptFile(a.c_str(), a.c_str(), kKey, 1);
    EXPECT_TRUE(Balanced(inPlace));
    EXPECT_EQ(inPlace.al(), 0);
    // An empty folder shows that neither call created a destination or left a temporary file
    // before finding the source missing.
    EXPECT_TRUE(Listing().empty());
}

}  // namespace
}  // namespace vexo::test
