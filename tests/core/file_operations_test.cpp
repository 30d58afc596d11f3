// The two file operations: every row of their outcome table, the same file under two names,
// and the temporary name of an in-place call.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/crypt_unit.h"
#include "support/scratch_dir.h"
#include "support/test_util.h"

namespace vexo {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// 16 plain bytes and a 3-byte tail; under the key "k" the first 16 bytes change, the tail stays.
const std::string kPlain = "0123456789abcdef+++";

std::vector<std::string> Names(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTemporaryFile(const ScratchDir& dir) {
    for (auto& n : Names(dir))
        if (n.rfind("tmp_", 0) == 0) return true;
    return false;
}

void MakeReadOnly(const std::string& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

class FileOperations : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string S = dir.Path("a.cfg");
    std::string D = dir.Path("b.cfg");
    void SetUp() override { WriteFile(S, kPlain); }
    std::string Decrypted(const std::string& path) {
        const std::string back = dir.Path("check.out");
        EXPECT_TRUE(CommonDecryptFile(path.c_str(), back.c_str(), "k", false));
        std::string bytes = ReadFile(back);
        std::filesystem::remove(back);
        return bytes;
    }
};

TEST_F(FileOperations, SamePathWithoutDeleteSourceTouchesNothing) {
    EXPECT_FALSE(CommonEncryptFile(S.c_str(), S.c_str(), "k", false));
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.cfg"});
}

TEST_F(FileOperations, SeparateDestinationKeepsSource) {
    EXPECT_TRUE(CommonEncryptFile(S.c_str(), D.c_str(), "k", false));
    EXPECT_EQ(ReadFile(S), kPlain);
    const std::string c = ReadFile(D);
    EXPECT_EQ(c.size(), kPlain.size());
    EXPECT_NE(c.substr(0, 16), kPlain.substr(0, 16));
    EXPECT_EQ(c.substr(16), "+++");
    EXPECT_EQ(Decrypted(D), kPlain);
}

TEST_F(FileOperations, SeparateDestinationWithDeleteSource) {
    EXPECT_TRUE(CommonEncryptFile(S.c_str(), D.c_str(), "k", true));
    EXPECT_FALSE(test::Exists(S));
    EXPECT_EQ(Decrypted(D), kPlain);
}

TEST_F(FileOperations, MissingSourceLeavesAnExistingDestination) {
    WriteFile(D, "stood here before");
    const std::string missing = dir.Path("missing.cfg");
    EXPECT_FALSE(CommonEncryptFile(missing.c_str(), D.c_str(), "k", false));
    EXPECT_EQ(ReadFile(D), "stood here before");
    EXPECT_FALSE(CommonDecryptFile(missing.c_str(), D.c_str(), "k", true));
    EXPECT_EQ(ReadFile(D), "stood here before");
    std::filesystem::create_directory(dir.Path("folder"));
    EXPECT_FALSE(CommonEncryptFile(dir.Path("folder").c_str(), D.c_str(), "k", true));
    EXPECT_EQ(ReadFile(D), "stood here before");
}

TEST_F(FileOperations, InPlaceRoundTripLeavesNoTemporaryFile) {
    EXPECT_TRUE(CommonEncryptFile(S.c_str(), S.c_str(), "k", true));
    const std::string c = ReadFile(S);
    EXPECT_NE(c, kPlain);
    EXPECT_EQ(c.size(), kPlain.size());
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.cfg"});
    EXPECT_TRUE(CommonDecryptFile(S.c_str(), S.c_str(), "k", true));
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.cfg"});
}

TEST_F(FileOperations, MissingSourceInPlaceCreatesNothing) {
    const std::string missing = dir.Path("missing.cfg");
    EXPECT_FALSE(CommonEncryptFile(missing.c_str(), missing.c_str(), "k", true));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.cfg"});
}

TEST_F(FileOperations, ReadOnlySourceInPlaceKeepsSourceAndResultUnderTemporaryName) {
    MakeReadOnly(S);
    EXPECT_FALSE(CommonEncryptFile(S.c_str(), S.c_str(), "k", true));
    EXPECT_EQ(ReadFile(S), kPlain);
    ASSERT_TRUE(HasTemporaryFile(dir));
    for (auto& n : Names(dir))
        if (n.rfind("tmp_", 0) == 0) {
            EXPECT_EQ(n.size(), std::string("a.cfg").size() + 22) << n;
            EXPECT_EQ(Decrypted(dir.Path(n)), kPlain);
        }
}

TEST_F(FileOperations, BareNameInPlaceIsRefused) {
    const std::string bare = "vexo_in_place_bare.cfg";
    WriteFile(bare, kPlain);
    EXPECT_FALSE(CommonEncryptFile(bare.c_str(), bare.c_str(), "k", true));
    EXPECT_EQ(ReadFile(bare), kPlain);
    std::filesystem::remove(bare);
}

TEST_F(FileOperations, SourceHeldOpenElsewhereRaisesAndLeavesNoOutput) {
    auto held = platform::File::Open(S, platform::OpenMode::ReadOnly);
    EXPECT_THROW(CommonEncryptFile(S.c_str(), D.c_str(), "k", true), platform::PlatformError);
    EXPECT_FALSE(test::Exists(D));
    EXPECT_THROW(CommonEncryptFile(S.c_str(), S.c_str(), "k", true), platform::PlatformError);
    held.Close();
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.cfg"});
}

TEST_F(FileOperations, AnotherSpellingOfTheSourceCountsAsTheSameFile) {
    const std::string other = (dir.Root() / "." / "a.cfg").string();
    EXPECT_FALSE(CommonEncryptFile(S.c_str(), other.c_str(), "k", false));
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_TRUE(CommonEncryptFile(S.c_str(), other.c_str(), "k", true));  // in place
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.cfg"});
    EXPECT_EQ(Decrypted(S), kPlain);
}

TEST_F(FileOperations, NullPointersReadAsEmpty) {
    EXPECT_FALSE(CommonEncryptFile(nullptr, D.c_str(), "k", false));
    EXPECT_FALSE(CommonEncryptFile(S.c_str(), nullptr, "k", false));
    // A null key is the empty key text, which pads to eight "?".
    EXPECT_TRUE(CommonEncryptFile(S.c_str(), D.c_str(), nullptr, false));
    const std::string withQuestionMarks = dir.Path("q.cfg");
    EXPECT_TRUE(CommonEncryptFile(S.c_str(), withQuestionMarks.c_str(), "????????", false));
    EXPECT_EQ(ReadFile(D), ReadFile(withQuestionMarks));
}

#ifdef _WIN32
// Deleting a read-only file fails on Windows: the result stays complete at the destination.
TEST_F(FileOperations, SourceThatCannotBeDeletedKeepsCompleteResult) {
    MakeReadOnly(S);
    EXPECT_FALSE(CommonEncryptFile(S.c_str(), D.c_str(), "k", true));
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_EQ(Decrypted(D), kPlain);
}
#endif

struct StampCase {
    const char* name;
    platform::LocalTime when;
    std::string stamp;
};
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class StampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTest, SeventeenZeroPaddedDigits) {
    const auto& c = GetParam();
    EXPECT_EQ(Stamp(c.when), c.stamp);
}

INSTANTIATE_TEST_SUITE_P(Clock, StampTest,
                         ::testing::Values(StampCase{"EveryFieldPadded", {2026, 3, 1, 9, 5, 7, 4}, "20260301090507004"},
                                           StampCase{"LastMoment", {1999, 12, 31, 23, 59, 59, 999}, "19991231235959999"},
                                           StampCase{"Midnight", {2000, 1, 1, 0, 0, 0, 0}, "20000101000000000"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TemporaryName, FolderPartThenStampThenName) {
    const platform::LocalTime t{2026, 3, 1, 9, 5, 7, 4};
    const std::string stamp = "20260301090507004";
    struct Case {
        std::string destination, expected;
    };
    const std::vector<Case> cases = {
#ifdef _WIN32
        {"C:\\data\\a.cfg", "C:\\data\\tmp_" + stamp + "_a.cfg"},
        {"C:/data/a.cfg", "C:tmp_" + stamp + "_/data/a.cfg"},  // "/" is an ordinary character
        {"C:a.cfg", "C:tmp_" + stamp + "_a.cfg"},
#else
        {"/data/a.cfg", "/data/tmp_" + stamp + "_a.cfg"},
        {"C:\\data\\a.cfg", "tmp_" + stamp + "_C:\\data\\a.cfg"},  // no delimiters on POSIX
#endif
        {"a.cfg", "tmp_" + stamp + "_a.cfg"},
        {"", "tmp_" + stamp + "_"},
    };
    for (const auto& c : cases) {
        const std::string name = TemporaryName(c.destination, t);
        EXPECT_EQ(name, c.expected) << c.destination;
        EXPECT_EQ(name.size(), c.destination.size() + 22) << c.destination;
    }
}

}  // namespace
}  // namespace vexo
