// The file cipher job: the encrypted file layout, the job's states, its preparation of the
// disk, the folder-part rule and the block loop on bytes in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "filecipher/file_des.h"
#include "platform/paths.h"
#include "reliability/known_files.h"
#include "support/scratch_dir.h"
#include "support/test_util.h"

namespace vexo::filecipher {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// The key of the variable-plaintext rows of the published vectors (test::KnownBlocks).
const std::string& kOnesKey = test::kKnownKey;

// A job of the plan from `from` into `to`, the source kept.
FilePlan Plan(const std::string& from, const std::string& to) { return PlanFileJob(from, to, SourceAfter::Kept); }
bool EncryptFile(const std::string& from, const std::string& to, const std::string& key, const JobOptions& options = {},
                 FileReport* report = nullptr) {
    return EncryptFileTo(Plan(from, to), key.c_str(), report, options);
}
bool DecryptFile(const std::string& from, const std::string& to, const std::string& key,
                 const JobOptions& options = {}) {
    return DecryptFileTo(Plan(from, to), key.c_str(), nullptr, options);
}
constexpr CipherMode kEncrypt = CipherMode::Encrypt;
constexpr CipherMode kDecrypt = CipherMode::Decrypt;

class FileJob : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and both paths
    // below are built from it.
    ScratchDir dir;
    std::string src = dir.Path("plain.bin");
    std::string dst = dir.Path("cipher.bin");

    bool Encrypt(const std::string& key = kOnesKey) { return EncryptFile(src, dst, key); }
    bool Decrypt(const std::string& from, const std::string& to, const std::string& key = kOnesKey) {
        return DecryptFile(from, to, key);
    }
};

TEST_F(FileJob, LayoutMatchesTheStandardBlockByBlockWithTheTailCopied) {
    const test::KnownFile& known = test::KnownBlocks();
    // The largest length below is 512 bytes, so the known data has to hold all 64 blocks.
    ASSERT_EQ(known.plain.size(), 64u * 8);
    // For each length 8k + r the first k blocks are the known cipher blocks, the r bytes after
    // them unchanged.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 8u * 13 + 5, 8u * 64}) {
        const std::string plain = known.plain.substr(0, n);
        WriteFile(src, plain);
        ASSERT_TRUE(Encrypt()) << n;
        // Rounds down to whole blocks. For n = 109 this is 104, so 13 cipher blocks are expected
        // and then the 5 plain bytes from index 104.
        const std::size_t whole = n / 8 * 8;
        const std::string expected = known.cipher.substr(0, whole) + plain.substr(whole);
        EXPECT_EQ(test::ToHex(ReadFile(dst)), test::ToHex(expected)) << "length " << n;
    }
}

TEST_F(FileJob, WorkedExampleKeyWithHighBytesIgnored) {
    // The key text's bytes reach the key schedule as they are; 133457799BBCDFF1 enciphers
    // 0123456789ABCDEF to 85E813540F0AB405 (FIPS 46-3 worked example).
    WriteFile(src, test::HexBytes("0123456789ABCDEF") + "xyz");
    TFileDES job(Plan(src, dst), std::u16string{0x0113, 0x3434, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1}, kEncrypt);
    ASSERT_TRUE(job.Encrypt());
    EXPECT_EQ(test::ToHex(ReadFile(dst)), "85E813540F0AB405" + test::ToHex(std::string("xyz")));
}

// Each block is enciphered by itself, with no chaining and no dependence on its position. The same
// block stands at offsets 0, 16 and 24, so those three cipher blocks must agree, while the one at
// offset 8 differs.
TEST_F(FileJob, EqualBlocksGiveEqualCipherBlocksAnywhere) {
    const std::string block = "8 bytes!";
    WriteFile(src, block + "abcdefgh" + block + block + "tail");
    ASSERT_TRUE(Encrypt("key"));
    const std::string c = ReadFile(dst);
    ASSERT_EQ(c.size(), 36u);
    EXPECT_EQ(c.substr(0, 8), c.substr(16, 8));
    EXPECT_EQ(c.substr(0, 8), c.substr(24, 8));
    EXPECT_NE(c.substr(0, 8), block);
    EXPECT_NE(c.substr(0, 8), c.substr(8, 8));
    EXPECT_EQ(c.substr(32), "tail");
}

TEST_F(FileJob, RandomFilesRoundTripBothWays) {
    std::mt19937 rng(21);
    const std::string back = dir.Path("back.bin");
    for (int trial = 0; trial < 40; ++trial) {
        std::string plain(std::uniform_int_distribution<std::size_t>(0, 3000)(rng), '\0');
        for (auto& c : plain) c = static_cast<char>(rng());
        const std::string key = std::string("k").append(std::to_string(trial));
        WriteFile(src, plain);
        ASSERT_TRUE(Encrypt(key));
        ASSERT_EQ(ReadFile(dst).size(), plain.size());
        ASSERT_TRUE(Decrypt(dst, back, key));
        ASSERT_EQ(ReadFile(back), plain) << "trial " << trial;
        ASSERT_TRUE(Decrypt(src, dst, key));  // decrypting first, then encrypting
        ASSERT_TRUE(EncryptFile(dst, back, key));
        ASSERT_EQ(ReadFile(back), plain) << "trial " << trial;
    }
}

// The old file is ten times as long as the result. Writing over it in place without cutting it
// would leave 90 stale bytes.
TEST_F(FileJob, LongerOldDestinationLeavesNoTrailingBytes) {
    WriteFile(dst, std::string(100, 'x'));
    WriteFile(src, "0123456789");
    ASSERT_TRUE(Encrypt());
    EXPECT_EQ(ReadFile(dst).size(), 10u);
}

// The preparation makes the new file beside the destination; the destination itself is touched
// only by a complete result, so a job that does not run leaves it as it was, and nothing else.
TEST_F(FileJob, ModeMismatchAnswersFalseAndLeavesTheDestination) {
    WriteFile(src, "some plain bytes");
    WriteFile(dst, "the old destination");
    {
        TFileDES decryptJob(Plan(src, dst), u"k", kDecrypt);
        EXPECT_FALSE(decryptJob.Encrypt());
        TFileDES encryptJob(Plan(src, dst), u"k", kEncrypt);
        EXPECT_FALSE(encryptJob.Decrypt());
        TFileDES neither(Plan(src, dst), u"k", static_cast<CipherMode>(7));
        EXPECT_FALSE(neither.Encrypt());
        EXPECT_FALSE(neither.Decrypt());
    }
    EXPECT_EQ(ReadFile(dst), "the old destination");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cipher.bin", "plain.bin"}));
}

// The job's copy of the key text ends its life wiped, as those of its transforms do.
TEST_F(FileJob, KeyTextIsWipedWithTheJob) {
    WriteFile(src, "0123456789");
    const std::u16string key = u"k3y!";
    EXPECT_FALSE(test::KeyLeftBehind<TFileDES>(key, Plan(src, dst), key, kEncrypt));
}

TEST_F(FileJob, RepeatedRunRewritesTheDestination) {
    WriteFile(src, "0123456789abcdefXYZ");
    TFileDES job(Plan(src, dst), u"k", kEncrypt);
    ASSERT_TRUE(job.Encrypt());
    const std::string once = ReadFile(dst);
    ASSERT_TRUE(job.Encrypt());
    EXPECT_EQ(ReadFile(dst), once);
    WriteFile(src, "0123");  // shorter now: nothing stale may remain
    ASSERT_TRUE(job.Encrypt());
    EXPECT_EQ(ReadFile(dst), "0123");
}

TEST_F(FileJob, SourceRemovedAfterPreparationRaisesAndLeavesNoDestination) {
    WriteFile(src, "0123456789abcdef");
    {
        TFileDES job(Plan(src, dst), u"k", kEncrypt);
        std::filesystem::remove(src);
        EXPECT_THROW(job.Encrypt(), platform::PlatformError);
    }
    EXPECT_FALSE(test::Exists(dst));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
}

TEST_F(FileJob, MissingSourceRefusedWithoutTouchingTheDestination) {
    WriteFile(dst, "keep");
    TFileDES job(Plan(dir.Path("missing.bin"), dst), u"k", kEncrypt);
    EXPECT_FALSE(job.Encrypt());
    EXPECT_EQ(ReadFile(dst), "keep");
    std::filesystem::create_directory(dir.Path("folder"));
    TFileDES folderJob(Plan(dir.Path("folder"), dst), u"k", kEncrypt);
    EXPECT_FALSE(folderJob.Encrypt());
    EXPECT_EQ(ReadFile(dst), "keep");
}

TEST_F(FileJob, DestinationFoldersOneLevelMadeTwoLevelsRefused) {
    WriteFile(src, "0123456789");
    const auto one = dir.Root() / "new" / "out.bin";
    EXPECT_TRUE(EncryptFile(src, one.string(), "k"));
    EXPECT_EQ(ReadFile(one.string()).size(), 10u);
    const auto two = dir.Root() / "a" / "b" / "out.bin";
    EXPECT_FALSE(EncryptFile(src, two.string(), "k"));
    EXPECT_FALSE(test::Exists((dir.Root() / "a").string()));
}

TEST_F(FileJob, BareDestinationNameIsRefused) {
    WriteFile(src, "0123456789");
    EXPECT_FALSE(EncryptFile(src, "vexo_bare_name_out.bin", "k"));
    EXPECT_FALSE(test::Exists("vexo_bare_name_out.bin"));
}

TEST_F(FileJob, DestinationThatIsTheSourceUnderAnotherNameIsRefused) {
    WriteFile(src, "precious bytes");
    const std::string other = (dir.Root() / "." / "plain.bin").string();
    EXPECT_FALSE(EncryptFile(src, other, "k"));
    EXPECT_EQ(ReadFile(src), "precious bytes");
    EXPECT_FALSE(EncryptFile(src, src, "k"));
    EXPECT_EQ(ReadFile(src), "precious bytes");
}

// --- what the caller has seen of the paths (PlanLooks) ---------------------------------------

#ifdef _WIN32
constexpr std::uint32_t kInUse = 32;  // ERROR_SHARING_VIOLATION
#else
constexpr std::uint32_t kInUse = EWOULDBLOCK;
#endif

// A plan told that the source is a regular file and that nothing is at the destination makes
// one call, the source's open, holds the source from then on, and its run reads through that
// open and makes the result in the destination's folder held open: the same bytes.
TEST_F(FileJob, PlanWithLooksOpensTheSourceAndLooksAtNothingElse) {
    const test::KnownFile known = test::MakeKnownFile(3000);
    WriteFile(src, known.plain);
    const PlanLooks looks{
        .sourceRegular = true,
        .destinationFolder = std::make_shared<const platform::Folder>(platform::Folder::Open(dir.Path())),
        .destinationMissing = true};
    {
        const std::uint64_t before = platform::FileSystemCallCount();
        const FilePlan plan = PlanFileJob(src, dst, SourceAfter::Kept, false, false, looks);
        EXPECT_EQ(platform::FileSystemCallCount() - before, 1u);
        ASSERT_FALSE(plan.refusal);
        ASSERT_TRUE(plan.openedSource);
        EXPECT_EQ(plan.from.size, 3000u);
        EXPECT_EQ(plan.targetBefore.kind, platform::FileKind::Missing);
        try {
            platform::File::Open(src, platform::OpenMode::ReadOnly);
            ADD_FAILURE() << "the plan does not hold the source";
        } catch (const platform::PlatformError& e) {
            EXPECT_EQ(e.code(), kInUse);
        }
        ASSERT_TRUE(EncryptFileTo(plan, test::kKnownKey.c_str()));
    }
    EXPECT_EQ(test::ToHex(ReadFile(dst)), test::ToHex(known.cipher));
    EXPECT_EQ(ReadFile(src), known.plain) << "held by the plan while it lives, then let go";
}

// The source's open is the plan's look: what the look would refuse, the failed open refuses.
TEST_F(FileJob, PlanWithLooksRefusesWhatItsOpenFinds) {
    const PlanLooks looks{.sourceRegular = true, .destinationFolder = nullptr, .destinationMissing = false};
    const auto refused = [&](const std::string& from) {
        const FilePlan plan = PlanFileJob(from, dst, SourceAfter::Kept, false, false, looks);
        EXPECT_EQ(plan.openedSource != nullptr, !plan.refusal) << from << ": held only to be read";
        return plan.refusal ? std::optional(plan.refusal->problem) : std::nullopt;
    };
    EXPECT_EQ(refused(dir.Path("missing")), FileProblem::SourceMissing);
    std::filesystem::create_directory(dir.Path("folder"));
    EXPECT_EQ(refused(dir.Path("folder")), FileProblem::SourceIsFolder);
    WriteFile(src, "held elsewhere");
    {
        const platform::File other = platform::File::Open(src, platform::OpenMode::ReadOnly);
        EXPECT_EQ(refused(src), FileProblem::NotRead);
    }
    EXPECT_EQ(refused(src), std::nullopt);
    EXPECT_FALSE(test::Exists(dst));
}

// A destination that the caller took for missing and that is there after all is replaced as one
// that came after the plan: by the whole result, or kept with keepExisting.
TEST_F(FileJob, DestinationTakenForMissingIsReplacedOrKeptAsOneThatCameLater) {
    WriteFile(src, "0123456789abcdef");
    const PlanLooks looks{
        .sourceRegular = false,
        .destinationFolder = std::make_shared<const platform::Folder>(platform::Folder::Open(dir.Path())),
        .destinationMissing = true};
    WriteFile(dst, "there all along");
    FileReport report;
    EXPECT_FALSE(EncryptFileTo(PlanFileJob(src, dst, SourceAfter::Kept, false, true, looks), "k", &report));
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->problem, FileProblem::DestinationExists);
    EXPECT_EQ(ReadFile(dst), "there all along");
    ASSERT_TRUE(EncryptFileTo(PlanFileJob(src, dst, SourceAfter::Kept, false, false, looks), "k"));
    EXPECT_EQ(ReadFile(dst).size(), 16u);
    EXPECT_NE(ReadFile(dst), "0123456789abcdef");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cipher.bin", "plain.bin"}));
}

// The file streams through windows of 4 MiB, and from 1 MiB on its whole blocks are shared out
// in slices among threads: at every size around those edges, with one thread or several, the
// result is the known cipher text and decrypts back.
TEST(StreamedJob, AnyThreadsAnySizeGiveTheKnownResult) {
    constexpr std::uint64_t MiB = 1 << 20;
    const std::uint64_t window = 4 * MiB;
    const std::vector<std::uint64_t> sizes = {0,       7,          8,          MiB - 8,        MiB,
                                              MiB + 5, window - 8, window + 1, 3 * window + 5, 5 * MiB + 8 * 7 + 3};
    ScratchDir dir;
    const std::string src = dir.Path("plain.bin"), dst = dir.Path("cipher.bin"), back = dir.Path("back.bin");
    for (const std::uint64_t size : sizes) {
        const test::KnownFile known = test::MakeKnownFile(static_cast<std::size_t>(size));
        WriteFile(src, known.plain);
        for (const unsigned threads : {1u, 3u, 8u, 0u}) {  // 0: every usable processor
            JobOptions options;
            options.threads = threads;
            ASSERT_TRUE(EncryptFile(src, dst, "\x01\x01\x01\x01\x01\x01\x01\x01", options))
                << size << " bytes, " << threads << " threads";
            ASSERT_TRUE(ReadFile(dst) == known.cipher) << size << " bytes, " << threads << " threads";
        }
        JobOptions options;
        options.threads = 3;
        ASSERT_TRUE(DecryptFile(dst, back, "\x01\x01\x01\x01\x01\x01\x01\x01", options));
        ASSERT_TRUE(ReadFile(back) == known.plain) << size << " bytes";
    }
}

// The job says how far it is, on the caller's thread, in order, ending at the size; and a
// cancel stops it with nothing left: the destination as it was, no new file.
TEST(StreamedJob, ProgressAndCancel) {
    const test::KnownFile known = test::MakeKnownFile((9 << 20) + 3);
    ScratchDir dir;
    const std::string src = dir.Path("plain.bin"), dst = dir.Path("cipher.bin");
    WriteFile(src, known.plain);
    for (const unsigned threads : {1u, 4u}) {
        std::vector<std::uint64_t> seen;
        const auto caller = std::this_thread::get_id();
        bool elsewhere = false;
        JobOptions options;
        options.threads = threads;
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, known.plain.size());
            seen.push_back(done);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
        };
        ASSERT_TRUE(EncryptFile(src, dst, "\x01\x01\x01\x01\x01\x01\x01\x01", options));
        EXPECT_FALSE(elsewhere) << threads << " threads";
        ASSERT_GE(seen.size(), 2u) << threads << " threads";
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << threads << " threads";
        EXPECT_EQ(seen.back(), known.plain.size()) << threads << " threads";

        WriteFile(dst, "the old destination");
        std::atomic<int> asked{0};
        options.progress = {};
        options.cancelled = [&] { return ++asked > 1; };  // the first window goes through
        FileReport report;
        EXPECT_FALSE(EncryptFile(src, dst, "k", options, &report));
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->problem, FileProblem::Cancelled);
        EXPECT_EQ(ReadFile(dst), "the old destination");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"cipher.bin", "plain.bin"})) << threads << " threads";
    }
}

TEST(CipherBytes, SameLayoutInMemory) {
    const test::KnownFile& known = test::KnownBlocks();
    const std::u16string key(8, u'\x01');
    EXPECT_EQ(CipherBytes(known.plain + "ab", key, kEncrypt), known.cipher + "ab");
    EXPECT_EQ(CipherBytes(known.cipher + "ab", key, kDecrypt), known.plain + "ab");
    EXPECT_EQ(CipherBytes("", key, kEncrypt), "");
    EXPECT_EQ(CipherBytes("1234567", key, kEncrypt), "1234567");
}

// Path rules of both systems, checked on either.
bool WinDelimiter(char c) { return c == '\\' || c == ':'; }
bool PosixDelimiter(char c) { return c == '/'; }
// Stands for a single-byte code page, where no byte starts a two-byte character.
bool NoLeadBytes(unsigned char) { return false; }
// Takes unsigned char because a byte such as 0x95 would be negative in a signed char and fall
// outside the range.
bool Cp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

struct FolderCase {
    const char* name;
    std::string path;
    platform::PathRules rules;
    std::string folder;
};
// Lets GoogleTest show the case by its name; the paths contain bytes that do not print well.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderPartTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderPartTest, Rule) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::FolderPart(c.path, c.rules), c.folder) << c.path;
}

const platform::PathRules kWin{&WinDelimiter, &NoLeadBytes};
const platform::PathRules kWin936{&WinDelimiter, &Cp936LeadByte};
const platform::PathRules kPosix{&PosixDelimiter, &NoLeadBytes};

INSTANTIATE_TEST_SUITE_P(
    Rules, FolderPartTest,
    ::testing::Values(FolderCase{"Nested", "C:\\data\\out.bin", kWin, "C:\\data"},
                      FolderCase{"DriveRoot", "C:\\out.bin", kWin, "C:\\"},
                      FolderCase{"DriveRelative", "C:out.bin", kWin, "C:"}, FolderCase{"Bare", "out.bin", kWin, ""},
                      FolderCase{"LeadingBackslash", "\\out.bin", kWin, "\\"},
                      FolderCase{"DoubleBackslash", "a\\\\out.bin", kWin, "a\\\\"},
                      FolderCase{"ForwardSlashesAreCharacters", "C:/data/a.cfg", kWin, "C:"},
                      // 0x95 0x5C is one double-byte character whose second byte is "\".
                      FolderCase{"TrailByteIsNoDelimiter", "C:\\\x95\x5C\\x.bin", kWin936, "C:\\\x95\x5C"},
                      FolderCase{"TrailByteOnlyCharacter", "C:\\dir\x95\x5Cx.bin", kWin936, "C:\\"},
                      FolderCase{"TrailByteSeenAsDelimiterWithoutDbcs", "C:\\dir\x95\x5Cx.bin", kWin, "C:\\dir\x95"},
                      FolderCase{"PosixNested", "/tmp/a/out.bin", kPosix, "/tmp/a"},
                      FolderCase{"PosixRoot", "/out.bin", kPosix, "/"},
                      FolderCase{"PosixBackslashIsCharacter", "dir\\x/y.bin", kPosix, "dir\\x"},
                      FolderCase{"PosixBare", "out.bin", kPosix, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo::filecipher
