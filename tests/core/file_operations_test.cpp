// The two file operations: every row of their outcome table, the same file under two names,
// links, special files, what an in-place result keeps of its file, and the temporary name of
// an in-place call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "library/crypt_unit.h"
#include "platform/paths.h"
#include "platform/platform.h"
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
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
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

TEST_F(FileOperations, RefusalsSayWhy) {
    using filecipher::FileProblem;
    struct Case {
        const char* name;
        std::string source, destination;
        bool deleteSource;
        FileProblem problem;
        std::string path;  // the path the report names
    };
    std::filesystem::create_directory(dir.Path("folder"));
    const std::string missing = dir.Path("missing.cfg");
    // clang-format off
    const std::vector<Case> cases = {
        {"SourceMissing", missing, D, false, FileProblem::SourceMissing, missing},
        {"SourceIsAFolder", dir.Path("folder"), D, true, FileProblem::SourceIsFolder, dir.Path("folder")},
        {"SameString", S, S, false, FileProblem::SameFile, S},
        {"DestinationIsAFolder", S, dir.Path("folder"), false, FileProblem::DestinationIsFolder, dir.Path("folder")},
        {"FolderMissingTwoLevels", S, (dir.Root() / "x" / "y" / "b.cfg").string(), false, FileProblem::NoFolder,
         (dir.Root() / "x" / "y").string()},
    };
    // clang-format on
    for (const auto& c : cases) {
        filecipher::FileReport report;
        EXPECT_FALSE(CommonEncryptFile(c.source.c_str(), c.destination.c_str(), "k", c.deleteSource, &report))
            << c.name;
        ASSERT_TRUE(report.failure) << c.name;
        EXPECT_EQ(static_cast<int>(report.failure->problem), static_cast<int>(c.problem)) << c.name;
        EXPECT_EQ(report.failure->path, c.path) << c.name;
        EXPECT_NE(report.failure->code, 0u) << c.name;
    }
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.cfg", "folder"}));
}

#ifndef _WIN32
// Links are followed, as cp and openssl follow them: the file a link names receives the
// result, and the link stays a link.
TEST_F(FileOperations, LinksAreFollowed) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.Path("sub"));
    fs::create_symlink("../a.cfg", dir.Path("sub/link"));  // relative to the link's own folder
    ASSERT_TRUE(CommonEncryptFile(dir.Path("sub/link").c_str(), dir.Path("sub/link").c_str(), "k", true));
    EXPECT_TRUE(fs::is_symlink(dir.Path("sub/link")));
    EXPECT_EQ(Decrypted(S), kPlain);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.cfg", "sub"}));

    // A destination that is a link: the file it names gets the result.
    WriteFile(D, "the old destination");
    fs::create_symlink(D, dir.Path("to-b"));
    ASSERT_TRUE(CommonDecryptFile(S.c_str(), dir.Path("to-b").c_str(), "k", false));
    EXPECT_TRUE(fs::is_symlink(dir.Path("to-b")));
    EXPECT_EQ(ReadFile(D), kPlain);

    // A link to nothing is refused, and nothing is made where it points.
    fs::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
    filecipher::FileReport report;
    EXPECT_FALSE(CommonEncryptFile(S.c_str(), dir.Path("dangling").c_str(), "k", false, &report));
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->problem, filecipher::FileProblem::DanglingLink);
    EXPECT_FALSE(fs::exists(dir.Path("nowhere")));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.cfg", "b.cfg", "dangling", "sub", "to-b"}));

    // A source to be deleted that is a link is refused before anything is written: deleting
    // the link would leave the file it names.
    const std::string fresh = dir.Path("fresh.cfg");
    const std::string before = ReadFile(S);
    EXPECT_FALSE(CommonEncryptFile(dir.Path("sub/link").c_str(), fresh.c_str(), "k", true, &report));
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->problem, filecipher::FileProblem::SourceIsLink);
    EXPECT_EQ(report.failure->path, dir.Path("sub/link"));
    EXPECT_EQ(report.failure->code, platform::ErrorCodeOf(platform::Condition::NotRegular));
    EXPECT_TRUE(fs::is_symlink(dir.Path("sub/link")));
    EXPECT_EQ(ReadFile(S), before);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.cfg", "b.cfg", "dangling", "sub", "to-b"}));
}

// In place the file's name is replaced: another hard link keeps the old bytes (the tool
// refuses this without --break-links).
TEST_F(FileOperations, InPlaceOnAHardLinkLeavesTheOtherName) {
    std::filesystem::create_hard_link(S, dir.Path("other-name.cfg"));
    ASSERT_TRUE(CommonEncryptFile(S.c_str(), S.c_str(), "k", true));
    EXPECT_EQ(Decrypted(S), kPlain);
    EXPECT_EQ(ReadFile(dir.Path("other-name.cfg")), kPlain);
    EXPECT_EQ(std::filesystem::hard_link_count(S), 1u);
}

// With DeleteSource the name given is deleted: another hard link keeps the file, as in place
// (the tool refuses this without --break-links).
TEST_F(FileOperations, DeleteSourceOnAHardLinkDeletesThatName) {
    std::filesystem::create_hard_link(S, dir.Path("other-name.cfg"));
    ASSERT_TRUE(CommonEncryptFile(S.c_str(), D.c_str(), "k", true));
    EXPECT_FALSE(test::Exists(S));
    EXPECT_EQ(Decrypted(D), kPlain);
    EXPECT_EQ(ReadFile(dir.Path("other-name.cfg")), kPlain);
}

// A destination that is there but no regular file is refused at once, untouched (a FIFO would
// block a writer); a source that is none is refused without being opened; a source whose size
// the system does not know (/proc) is read to its end.
TEST_F(FileOperations, SpecialFiles) {
    namespace fs = std::filesystem;
    using filecipher::FileProblem;
    const std::string fifo = dir.Path("fifo"), socket = dir.Path("socket"), device = dir.Path("device");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof address.sun_path);
    std::copy(socket.begin(), socket.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> specials = {fifo, socket};
    if (::getuid() == 0 && ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) specials.push_back(device);
    for (const auto& special : specials) {
        filecipher::FileReport report;
        EXPECT_FALSE(CommonEncryptFile(S.c_str(), special.c_str(), "k", true, &report)) << special;
        ASSERT_TRUE(report.failure) << special;
        EXPECT_EQ(report.failure->problem, FileProblem::DestinationNotRegular) << special;
        EXPECT_FALSE(fs::is_regular_file(special)) << special;
        EXPECT_FALSE(CommonEncryptFile(special.c_str(), D.c_str(), "k", false, &report)) << special;
        ASSERT_TRUE(report.failure) << special;
        EXPECT_EQ(report.failure->problem, FileProblem::SourceNotRegular) << special;
    }
    ::close(sock);
    EXPECT_EQ(ReadFile(S), kPlain);
    EXPECT_FALSE(fs::exists(D));

    // A file of /proc that says size 0 (not /proc/version, which the tool's tests lock at the
    // same time in a parallel run).
    const char* const proc = "/proc/sys/kernel/osrelease";
    std::ifstream version(proc, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(version), {}};
    ASSERT_GT(expected.size(), 2u);
    ASSERT_EQ(fs::file_size(proc), 0u);
    ASSERT_TRUE(CommonEncryptFile(proc, D.c_str(), "k", false));
    EXPECT_EQ(Decrypted(D), expected);
}

// What an in-place result keeps of its file, as root: owner and group (another user's), the
// set-user-ID and set-group-ID bits with them, extended attributes and a POSIX ACL.
struct AttributeCase {
    const char* name;
    unsigned mode;
    std::vector<std::pair<std::string, std::string>> attributes;  // extended attributes set first
};

// The POSIX ACL u::rw-,u:4243:rw-,g::r--,m::rw-,o::--- as the kernel stores it: version 2,
// then (tag, permissions, id) in little-endian order.
std::string AclWithUser4243() {
    std::string acl;
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    put(2, 4);
    const std::uint32_t kUndefined = 0xFFFFFFFF;
    for (const auto& [tag, perm, id] :
         std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{{0x01, 6, kUndefined},
                                                                              {0x02, 6, 4243},
                                                                              {0x04, 4, kUndefined},
                                                                              {0x10, 6, kUndefined},
                                                                              {0x20, 0, kUndefined}}) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return acl;
}

std::optional<std::string> Attribute(const std::string& path, const std::string& name) {
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value, sizeof value);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(value, static_cast<std::size_t>(n)));
}

TEST(InPlaceAttributes, KeptForAnotherUsersFileAsRoot) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to give the file to another user";
    // clang-format off
    const std::vector<AttributeCase> cases = {
        {"SetUserIdProgram", 04755, {}},
        {"SetGroupIdProgram", 02755, {}},
        {"ExtendedAttribute", 0640, {{"user.vexo.note", "kept"}}},
        {"AccessControlList", 0640, {{"system.posix_acl_access", AclWithUser4243()}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string s = dir.Path("program");
        WriteFile(s, kPlain);
        ASSERT_EQ(::chown(s.c_str(), 4242, 4242), 0) << c.name;
        ASSERT_EQ(::chmod(s.c_str(), c.mode), 0) << c.name;
        bool supported = true;
        for (const auto& [name, value] : c.attributes)
            supported = supported && ::setxattr(s.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
        if (!supported) {
            std::cout << "[ skipped  ] " << c.name << ": the file system of " << s << " does not take it\n";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::stat(s.c_str(), &before), 0);
        filecipher::FileReport report;
        ASSERT_TRUE(CommonEncryptFile(s.c_str(), s.c_str(), "k", true, &report)) << c.name;
        EXPECT_TRUE(report.notCarried.empty()) << c.name << ": " << report.notCarried.front();
        struct stat after {};
        ASSERT_EQ(::stat(s.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << c.name << ": not replaced";
        EXPECT_EQ(after.st_uid, 4242u) << c.name;
        EXPECT_EQ(after.st_gid, 4242u) << c.name;
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << c.name;
        for (const auto& [name, value] : c.attributes) EXPECT_EQ(Attribute(s, name), value) << c.name << ": " << name;
        EXPECT_NE(ReadFile(s), kPlain) << c.name;
    }
}

// A separate destination that is replaced becomes the caller's file, as a new one would, and
// keeps its permission bits without set-user-ID and set-group-ID; a new one gets those of any
// new file.
TEST(DestinationAttributes, ReplacedOneKeepsItsBitsAndBecomesTheCallers) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to give the destination to another user";
    ScratchDir dir;
    const std::string s = dir.Path("a.cfg"), d = dir.Path("b.cfg"), fresh = dir.Path("c.cfg");
    WriteFile(s, kPlain);
    WriteFile(d, "another user's older file");
    ASSERT_EQ(::chown(d.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(d.c_str(), 04640), 0);
    ASSERT_TRUE(CommonEncryptFile(s.c_str(), d.c_str(), "k", false));
    struct stat st {};
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(CommonEncryptFile(s.c_str(), fresh.c_str(), "k", false));
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 without the umask
}

// A caller who may not give the result the file's owner keeps it as its own file, and then
// without set-user-ID: a program of another user must not become a program of the caller's
// that runs with the caller's rights in the other's name, nor the other way round.
TEST(InPlaceAttributes, SetUserIdGoesWhenTheOwnerCannotBeKept) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
    ScratchDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);  // both users may write
    const std::string s = dir.Path("program");
    WriteFile(s, kPlain);
    ASSERT_EQ(::chown(s.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(s.c_str(), 06755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // as user 4243, group 4243
        if (::setgroups(0, nullptr) != 0 || ::setgid(4243) != 0 || ::setuid(4243) != 0) ::_exit(10);
        filecipher::FileReport report;
        if (!CommonEncryptFile(s.c_str(), s.c_str(), "k", true, &report)) ::_exit(11);
        bool owner = false, group = false, bits = false;
        for (const auto& item : report.notCarried) {
            owner = owner || item.starts_with("its owner (uid 4242)");
            group = group || item.starts_with("its group (gid 4242)");
            bits = bits || item.starts_with("its set-user-ID and set-group-ID bits");
        }
        ::_exit(owner && group && bits ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: could not become user 4243; 11: the call failed; 12: the report";
    struct stat after {};
    ASSERT_EQ(::stat(s.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 4243u);
    EXPECT_EQ(after.st_gid, 4243u);
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    EXPECT_NE(ReadFile(s), kPlain);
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
    EXPECT_EQ(platform::Stamp(c.when), c.stamp);
}

INSTANTIATE_TEST_SUITE_P(Clock, StampTest,
                         ::testing::Values(StampCase{"EveryFieldPadded", {2026, 3, 1, 9, 5, 7, 4}, "20260301090507004"},
                                           StampCase{
                                               "LastMoment", {1999, 12, 31, 23, 59, 59, 999}, "19991231235959999"},
                                           StampCase{"Midnight", {2000, 1, 1, 0, 0, 0, 0}, "20000101000000000"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TemporaryName, FolderPartThenStampThenName) {
    const platform::LocalTime t{2026, 3, 1, 9, 5, 7, 4};
    const std::string stamp = "20260301090507004";
    struct Case {
        std::string destination, expected;
    };
    // clang-format off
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
    // clang-format on
    for (const auto& c : cases) {
        const std::string name = platform::TemporaryName(c.destination, t);
        EXPECT_EQ(name, c.expected) << c.destination;
        EXPECT_EQ(name.size(), c.destination.size() + 22) << c.destination;
    }
}

}  // namespace
}  // namespace vexo
