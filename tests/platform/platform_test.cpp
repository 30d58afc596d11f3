// The platform layer: file utilities, open files with no sharing, identities, time, process and
// text conversions. Runs natively (POSIX backend) and under Wine (Win32 backend); the cases that
// only one backend can show are marked with the backend in their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/scratch_dir.h"
#include "support/test_util.h"

#ifdef _WIN32
#include "platform/win32/win32_internal.h"  // windows.h as the backend takes it

// The import slot of GetTickCount64 that the static winpthread calls through (since_vista.cpp).
extern "C" ULONGLONG(WINAPI* vexo_get_tick_count64_slot)() __asm__("__imp__GetTickCount64@0");
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexo::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

#ifdef _WIN32
// Join and the expected strings of the tests use this separator. The Windows constants are written
// as plain numbers, so the expectations do not lean on what the backend's own headers call them.
constexpr char kSep = '\\';
constexpr std::uint32_t kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
constexpr std::uint32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
#else
constexpr char kSep = '/';
// EWOULDBLOCK is the errno for a request that would have to wait. The tests take it as the POSIX
// counterpart of the Windows sharing violation, so one expectation serves both backends.
constexpr std::uint32_t kSharingViolation = EWOULDBLOCK;
constexpr std::uint32_t kAccessDenied = EACCES;
#endif
// Both systems use the number 2 here, which is why this constant stands outside the #if while the
// two above need a value for each backend.
constexpr std::uint32_t kNotFound = 2;  // ERROR_FILE_NOT_FOUND and ENOENT alike

// Puts exactly one separator between the parts without looking at them, so the first part must not
// end in one already. The tests build expected paths with it rather than with JoinPath, which is
// itself under test further down.
std::string Join(const std::string& a, const std::string& b) { return a + kSep + b; }

// Takes away the write bit for owner, group and others, because a file counts as read-only here
// only when nobody may write to it. The read bits stay, so the tests can still check the content
// afterwards.
void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Gives back the owner's write bit only. That is enough for the refused deletion to succeed on a
// second try, though it does not restore the exact permissions from before MakeReadOnly.
void MakeWritable(const std::string& path) { fs::permissions(path, fs::perms::owner_write, fs::perm_options::add); }

// The code a File operation raised, or 0 when it raised nothing.
template <class F>
std::uint32_t RaisedCode(F&& f) {
    // Only PlatformError is turned into a code. Any other exception passes through and fails the
    // test by itself, so a wrong exception type cannot be mistaken for an expected refusal.
    try {
        f();
    } catch (const PlatformError& e) {
        // An error that carries code 0 would look like no error at all, so it is reported as
        // 0xFFFFFFFF. Checks for "not 0" then still see that something was raised, and checks for
        // a particular code fail visibly.
        return e.code() ? e.code() : 0xFFFFFFFFu;
    }
    return 0;
}

// Changes the current folder for one scope.
class CurrentFolder {
public:
    // The old folder is read in the initializer list, so it is known before the body changes
    // anything. The current folder belongs to the whole process, so an object of this class must
    // not overlap with threads that use relative paths.
    explicit CurrentFolder(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~CurrentFolder() {
        // The error_code form is used because a destructor is noexcept by default: an exception
        // from a failed change back would end the whole test program.
        std::error_code ec;
        fs::current_path(old_, ec);
    }

private:
    fs::path old_;
};

// Test names from the `name` field of a parameter.
struct ByName {
    // GoogleTest accepts only letters, digits and underscores here and wants each name once per
    // suite. The name fields in the case tables below have to keep to that, as in "lone_E9" or
    // "overlong_slash".
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

// --- existence -----------------------------------------------------------------------------

enum class Kind { File, Folder, Missing };
// One row gives what is put at the path and what the two questions must answer. No row expects
// true twice, since a path cannot be both a file and a folder.
struct ExistenceCase {
    const char* name;
    Kind kind;
    bool file_exists;
    bool directory_exists;
};
// GoogleTest finds this overload through the namespace of the argument, so it has to stand beside
// the type. Without it, a failing case would be printed as the raw bytes of the structure.
void PrintTo(const ExistenceCase& c, std::ostream* os) { *os << c.name; }

class ExistenceTest : public ::testing::TestWithParam<ExistenceCase> {};

TEST_P(ExistenceTest, FileAndFolderAreTold) {
    const auto& c = GetParam();
    ScratchDir dir;
    // The path is only a name at this point. For Kind::Missing neither of the next two lines
    // creates anything, so the questions are asked about a name with nothing behind it.
    const std::string path = dir.Path("thing");
    if (c.kind == Kind::File) WriteFile(path, "x");
    if (c.kind == Kind::Folder) fs::create_directory(path);
    EXPECT_EQ(FileExists(path), c.file_exists);
    EXPECT_EQ(DirectoryExists(path), c.directory_exists);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExistenceTest,
                         ::testing::Values(ExistenceCase{"file", Kind::File, true, false},
                                           ExistenceCase{"folder", Kind::Folder, false, true},
                                           ExistenceCase{"missing", Kind::Missing, false, false}),
                         ByName());

TEST(Existence, EmptyPathIsNothing) {
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(DirectoryExists(""));
}

TEST(Existence, TrailingDelimiterOnAFolder) {
    ScratchDir dir;
    // The path ends in a separator, as a folder often does when a user typed it. It must still
    // count as a folder.
    EXPECT_TRUE(DirectoryExists(dir.Path() + kSep));
}

#ifndef _WIN32
TEST(ExistencePosix, SymbolicLinksAreFollowed) {
    ScratchDir dir;
    WriteFile(dir.Path("file"), "x");
    fs::create_directory(dir.Path("folder"));
    fs::create_symlink(dir.Path("file"), dir.Path("to_file"));
    fs::create_directory_symlink(dir.Path("folder"), dir.Path("to_folder"));
    // The target is deliberately not created. A dangling link has a name in the folder, yet
    // following it leads to nothing, so both questions must answer false.
    fs::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
    EXPECT_TRUE(FileExists(dir.Path("to_file")));
    // A link takes the kind of its target, so each link is checked with both questions. An answer
    // that merely said "something is there" would fail on this line and the next.
    EXPECT_FALSE(DirectoryExists(dir.Path("to_file")));
    EXPECT_FALSE(FileExists(dir.Path("to_folder")));
    EXPECT_TRUE(DirectoryExists(dir.Path("to_folder")));
    EXPECT_FALSE(FileExists(dir.Path("dangling")));
    EXPECT_FALSE(DirectoryExists(dir.Path("dangling")));
}

TEST(ExistencePosix, SpecialFilesAreNoRegularFiles) {
    // /dev/null exists but is a character device, so neither question may say yes. A check that
    // equates "exists and is no folder" with "is a file" would fail here.
    EXPECT_FALSE(FileExists("/dev/null"));
    EXPECT_FALSE(DirectoryExists("/dev/null"));
}
#endif

// --- folders -------------------------------------------------------------------------------

TEST(CreateDir, MakesOneLevel) {
    ScratchDir dir;
    const std::string a = dir.Path("a");
    EXPECT_TRUE(CreateDir(a));
    EXPECT_TRUE(DirectoryExists(a));
    EXPECT_FALSE(CreateDir(a)) << "it exists already";
}

TEST(CreateDir, RefusesAMissingParent) {
    ScratchDir dir;
    // Only the last level may be created. Since "a" is missing, the call for "a/b" has to fail,
    // and the next line makes sure that "a" was not created on the way.
    EXPECT_FALSE(CreateDir(Join(dir.Path("a"), "b")));
    EXPECT_FALSE(test::Exists(dir.Path("a")));
}

TEST(CreateDir, RefusesTheEmptyPathAndAFileInTheWay) {
    ScratchDir dir;
    EXPECT_FALSE(CreateDir(""));
    WriteFile(dir.Path("f"), "x");
    EXPECT_FALSE(CreateDir(dir.Path("f")));
    // A refusal must leave what stands in the way as it was, so the file is looked for again after
    // the failed call.
    EXPECT_TRUE(FileExists(dir.Path("f")));
}

// --- delete, replace, attributes ----------------------------------------------------------

TEST(DeleteFile, DeletesAFile) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "x");
    EXPECT_TRUE(DeleteFile(dir.Path("f")));
    EXPECT_FALSE(test::Exists(dir.Path("f")));
    EXPECT_FALSE(DeleteFile(dir.Path("f"))) << "gone already";
}

TEST(DeleteFile, LeavesAFolder) {
    ScratchDir dir;
    fs::create_directory(dir.Path("d"));
    // DeleteFile is for files only. An empty folder is the telling case, because a general remove
    // function would delete it without complaint.
    EXPECT_FALSE(DeleteFile(dir.Path("d")));
    EXPECT_TRUE(DirectoryExists(dir.Path("d")));
}

TEST(DeleteFile, RefusesAReadOnlyFile) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "keep");
    MakeReadOnly(dir.Path("f"));
    // On POSIX, unlink asks for write permission on the folder, not on the file, so this refusal
    // does not follow from the system's own rules there. Windows refuses by itself, and the layer
    // must give the same answer on both.
    EXPECT_FALSE(DeleteFile(dir.Path("f")));
    // The code is read straight after the refused call, before any other call of the layer could
    // replace it.
    EXPECT_EQ(LastErrorCode(), kAccessDenied);
    EXPECT_EQ(ReadFile(dir.Path("f")), "keep");
    MakeWritable(dir.Path("f"));
    EXPECT_TRUE(DeleteFile(dir.Path("f")));
}

// ListFolder: the entries but "." and "..", in name order, each as the folder holds it.
TEST(ListFolder, EntriesInNameOrderLinksNotFollowed) {
    ScratchDir dir;
    // "b" is written before "A", so a listing that merely kept the order of creation would fail.
    // The comparison goes by byte value: "A" is 0x41 and "b" is 0x62, which puts the capital
    // letter first.
    WriteFile(dir.Path("b"), "beta");
    WriteFile(dir.Path("A"), "upper case sorts first");
    fs::create_directory(dir.Path("c"));
    WriteFile(dir.Path("c/inner"), "not listed: one level only");
#ifndef _WIN32
    // The target is relative to the link's own folder, so the link leads to the folder "c". If the
    // listing followed links, "d" would show up as a folder instead of a link.
    fs::create_symlink("c", dir.Path("d"));
    // A named pipe is neither file, folder nor link, which makes it the entry for the "other"
    // kind. It is only listed, never opened, as opening one can block until the other end is
    // opened too.
    ASSERT_EQ(::mkfifo(dir.Path("e").c_str(), 0600), 0);
#endif
    const auto entries = ListFolder(dir.Path());
    ASSERT_TRUE(entries);
    std::vector<std::string> seen;
    // Each entry becomes one string, so a single comparison covers names, kinds, order and count.
    // The link flag is asked first, so a link reads as " link" whatever its kind field holds.
    for (const FolderEntry& e : *entries)
        seen.push_back(e.name + (e.link                          ? " link"
                                 : e.kind == FileKind::Regular   ? " file"
                                 : e.kind == FileKind::Directory ? " folder"
                                                                 : " other"));
    std::vector<std::string> expected = {"A file", "b file", "c folder"};
#ifndef _WIN32
    expected.insert(expected.end(), {"d link", "e other"});
#endif
    EXPECT_EQ(seen, expected);
}

TEST(ListFolder, NoFolderIsNothingWithTheReason) {
    ScratchDir dir;
    WriteFile(dir.Path("file"), "no folder");
    for (const char* name : {"missing", "file"}) {
        // The code is cleared before each call, so that the value checked below must come from
        // this call and not from the round before it.
        SetLastErrorCode(0);
        EXPECT_FALSE(ListFolder(dir.Path(name))) << name;
#ifdef _WIN32
        EXPECT_NE(LastErrorCode(), 0u) << name;
#else
        EXPECT_EQ(LastErrorCode(), name == std::string("file") ? ENOTDIR : ENOENT) << name;
#endif
    }
}

// --- folders held open ----------------------------------------------------------------------

TEST(FolderHeldOpen, OpensAFolderOnly) {
    ScratchDir dir;
    WriteFile(dir.Path("file"), "no folder");
    // Name gives back the path the folder was opened with. The temporary Folder lasts until the
    // end of the full expression, so the reference or value it returns can be compared here.
    EXPECT_EQ(Folder::Open(dir.Path()).Name(), dir.Path());
    EXPECT_EQ(RaisedCode([&] { Folder::Open(dir.Path("missing")); }), kNotFound);
#ifdef _WIN32
    EXPECT_EQ(RaisedCode([&] { Folder::Open(dir.Path("file")); }), 267u);  // ERROR_DIRECTORY
#else
    EXPECT_EQ(RaisedCode([&] { Folder::Open(dir.Path("file")); }), static_cast<std::uint32_t>(ENOTDIR));
#endif
}

// A look at a name in a folder held open tells what the look at its whole path tells.
TEST(FolderHeldOpen, StatOfANameIsTheLookAtItsPath) {
    ScratchDir dir;
    WriteFile(dir.Path("file"), "four");
    fs::create_directory(dir.Path("sub"));
    // A missing name is on the list on purpose: the two looks must agree about failures as well as
    // about things that exist.
    std::vector<std::string> names = {"file", "sub", "missing"};
#ifndef _WIN32
    fs::create_symlink("file", dir.Path("link"));
    fs::create_symlink("missing", dir.Path("dangling"));
    names.insert(names.end(), {"link", "dangling"});
#endif
    const Folder folder = Folder::Open(dir.Path());
    for (const std::string& name : names) {
        // The same name is looked up twice, once relative to the open folder and once by its full
        // path. Comparing field by field, with the name attached, shows which part of the status
        // differs and for which entry.
        const PathStatus held = folder.Stat(name), whole = StatPath(dir.Path(name));
        EXPECT_EQ(held.kind, whole.kind) << name;
        EXPECT_EQ(held.link, whole.link) << name;
        EXPECT_EQ(held.nameIsLink, whole.nameIsLink) << name;
        EXPECT_EQ(held.id, whole.id) << name;
        EXPECT_EQ(held.size, whole.size) << name;
        EXPECT_EQ(held.error, whole.error) << name;
    }
    // The loop only proves that the two looks agree, and they could agree on something wrong.
    // These two lines therefore pin known values: "four" has 4 bytes, and a missing name carries
    // the not-found code.
    EXPECT_EQ(folder.Stat("file").size, 4u);
    EXPECT_EQ(folder.Stat("missing").error, kNotFound);
}

#ifdef _WIN32
TEST(FolderHeldOpenWin32, NamesAreNotOffered) {
    ScratchDir dir;
    WriteFile(dir.Path("file"), "x");
    // The folder holds one file and the limit is 100, so the limit cannot be the cause. Names has
    // no listing to give on this backend, and a caller must be ready for that.
    EXPECT_FALSE(Folder::Open(dir.Path()).Names(100));
}
#else
// The listing tells each name's kind and identity without a look at the file; a folder that
// holds more than the limit is no listing.
TEST(FolderHeldOpenPosix, NamesTellKindsAndIdentities) {
    ScratchDir dir;
    WriteFile(dir.Path("A"), "alpha");
    WriteFile(dir.Path("b"), "beta");
    fs::create_directory(dir.Path("c"));
    fs::create_symlink("c", dir.Path("d"));
    ASSERT_EQ(::mkfifo(dir.Path("e").c_str(), 0600), 0);
    const Folder folder = Folder::Open(dir.Path());
    // The folder holds exactly five entries, so this also shows that the limit is inclusive: 5 is
    // enough, while 4 is refused further down.
    auto names = folder.Names(5);
    ASSERT_TRUE(names);
    // Unlike the ListFolder test, this one sorts before it compares, so it does not depend on the
    // order in which Names delivers the entries.
    std::sort(names->begin(), names->end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    std::vector<std::string> seen;
    for (const FolderName& n : *names)
        seen.push_back(n.name + (n.link                          ? " link"
                                 : n.kind == FileKind::Regular   ? " file"
                                 : n.kind == FileKind::Directory ? " folder"
                                 : n.kind == FileKind::Other     ? " other"
                                                                 : " untold"));
    EXPECT_EQ(seen, (std::vector<std::string>{"A file", "b file", "c folder", "d link", "e other"}));
    for (const FolderName& n : *names) {
        if (n.link) continue;  // its own identity, not the folder's it names
        EXPECT_EQ(n.id, GetFileId(dir.Path(n.name))) << n.name;
    }
    SetLastErrorCode(0);
    // One entry too many gives no listing at all rather than a shortened one, so a caller cannot
    // take part of a folder for the whole. EOVERFLOW tells this apart from a folder that could not
    // be read.
    EXPECT_FALSE(folder.Names(4));
    EXPECT_EQ(LastErrorCode(), static_cast<std::uint32_t>(EOVERFLOW));
    // Reading a folder moves a position in the open handle. A call that did not go back to the
    // start would find few entries or none here, after the two earlier calls.
    EXPECT_EQ(folder.Names(5)->size(), 5u) << "a listing again, from the start";
}

// The calls on names go to the folder that was opened, wherever its path leads afterwards.
TEST(FolderHeldOpenPosix, CallsGoToTheFolderOpenedNotToItsPath) {
    ScratchDir dir;
    fs::create_directory(dir.Path("a"));
    WriteFile(dir.Path("a/x"), "in a");
    const Folder folder = Folder::Open(dir.Path("a"));
    // The opened folder is now called "b", and the next line puts an empty folder in its old
    // place. Anything that went by the path would land in the new "a", where there is no "x".
    fs::rename(dir.Path("a"), dir.Path("b"));
    fs::create_directory(dir.Path("a"));
    EXPECT_EQ(folder.Stat("x").size, 4u);
    // The path still says "a/y", but the folder handle decides where the file goes. Only the last
    // part of the path matters for the place, so the file is expected as "b/y" below.
    auto file = File::OpenUnnamed(folder, dir.Path("a/y"));
    // Not every file system can make files without a name. An empty result means just that, so the
    // rest of the test is skipped rather than failed.
    if (!file) GTEST_SKIP() << "no unnamed files on this file system";
    file->Write("made", 4);
    file->Place(folder, dir.Path("a/y"));
    file->Close();
    EXPECT_EQ(ReadFile(dir.Path("b/y")), "made");
    EXPECT_FALSE(test::Exists(dir.Path("a/y")));
}
#endif

// As on Windows, a file held open with no sharing can be neither deleted nor replaced.
TEST(HeldFile, CannotBeDeletedOrReplaced) {
    ScratchDir dir;
    WriteFile(dir.Path("held"), "held");
    {
        File held = File::Open(dir.Path("held"), OpenMode::ReadOnly);
        EXPECT_FALSE(DeleteFile(dir.Path("held")));
        EXPECT_EQ(LastErrorCode(), kSharingViolation);
        File output = File::Open(dir.Path("new"), OpenMode::CreateNew);
        output.Write("new", 3);
        // The null pointer says that the caller has no hold of its own on the target. The hold
        // taken above thus counts as someone else's and must stop the replacement. The test
        // OutputReplacesTheHeldTarget passes its hold and succeeds.
        EXPECT_FALSE(ReplaceByOutput(dir.Path("new"), output, dir.Path("held"), nullptr, false));
        // A held target: Windows and Wine answer access denied, POSIX the sharing code.
        EXPECT_TRUE(LastErrorCode() == kSharingViolation || LastErrorCode() == kAccessDenied) << LastErrorCode();
        // The held file is asked through its own handle after both refusals. Neither attempt may
        // have emptied it or closed it.
        EXPECT_EQ(held.Size(), 4u);
        EXPECT_EQ(StatPath(dir.Path("held")).size, 4u) << "a look at its status is no access to its content";
        EXPECT_TRUE(GetFileId(dir.Path("held")));
    }
    // By now both files are closed by the end of the block. The target still has its old content,
    // and the new file still exists under its own name, so a refused replacement loses neither.
    EXPECT_EQ(ReadFile(dir.Path("held")), "held");
    EXPECT_EQ(ReadFile(dir.Path("new")), "new");
    // Opening for writing needs the file to be free. If the refused deletion or replacement had
    // kept a lock from looking at the target, this open would be refused as well.
    EXPECT_NO_THROW(File::Open(dir.Path("held"), OpenMode::WriteExisting)) << "the probes left no lock";
    EXPECT_TRUE(DeleteFile(dir.Path("held")));
}

// --- open files ----------------------------------------------------------------------------

struct ModeName {
    // Pairs a mode with readable text, because an enum class value alone would show up in a
    // failure message as a number at best.
    OpenMode mode;
    const char* name;
};
// CreateNew is left out because these modes are used on a path that already exists, and CreateNew
// refuses such a path. Add a mode here only if it can open an existing file.
constexpr ModeName kModes[] = {{OpenMode::ReadOnly, "ReadOnly"},
                               {OpenMode::ReadAsOpened, "ReadAsOpened"},
                               {OpenMode::WriteExisting, "WriteExisting"},
                               {OpenMode::WriteTruncate, "WriteTruncate"},
                               {OpenMode::CreateTruncate, "CreateTruncate"}};

TEST(FileOpen, NoSharingBetweenAnyTwoModes) {
    ScratchDir dir;
    const std::string path = dir.Path("f");
    for (const auto& first : kModes) {
        for (const auto& second : kModes) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            // The file is written afresh for each of the 25 pairs, because the truncating modes
            // empty it and the next pair must again start from known content.
            WriteFile(path, "content");
            File held = File::Open(path, first.mode);
            // The second open may be one that truncates. It has to be refused before it empties
            // anything, so emptying must come after the check for another holder and not be part
            // of the open itself.
            EXPECT_EQ(RaisedCode([&] { File::Open(path, second.mode); }), kSharingViolation);
            held.Close();
            // Only the three modes that leave the content alone can prove this. After
            // WriteTruncate or CreateTruncate as the first mode, the file is already empty by
            // right.
            if (first.mode == OpenMode::ReadOnly || first.mode == OpenMode::ReadAsOpened ||
                first.mode == OpenMode::WriteExisting) {
                EXPECT_EQ(ReadFile(path), "content") << "the refused open emptied nothing";
            }
            EXPECT_NO_THROW(File::Open(path, second.mode).Close()) << "free again after the close";
        }
    }
}

TEST(FileOpen, DestructorReleasesTheFile) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "x");
    { File held = File::Open(dir.Path("f"), OpenMode::ReadOnly); }
    // The block above ends without a call to Close, so the open can only succeed here if the
    // destructor gave the file free.
    EXPECT_NO_THROW(File::Open(dir.Path("f"), OpenMode::ReadOnly));
}

TEST(FileOpen, MissingFileRaisesNotFound) {
    ScratchDir dir;
    // CreateTruncate is not in this list because it creates a missing file. WriteTruncate is the
    // important one: it empties a file but may not create one.
    for (auto mode : {OpenMode::ReadOnly, OpenMode::WriteExisting, OpenMode::WriteTruncate}) {
        EXPECT_EQ(RaisedCode([&] { File::Open(dir.Path("none"), mode); }), kNotFound);
        EXPECT_FALSE(test::Exists(dir.Path("none"))) << "nothing created";
    }
}

TEST(FileOpen, FolderCannotBeOpened) {
    ScratchDir dir;
    // Only "some error" is asked for, since the systems name this failure differently. Each mode
    // is tried because on POSIX a folder can be opened for reading, so the read modes need a check
    // of their own.
    for (const auto& m : kModes) EXPECT_NE(RaisedCode([&] { File::Open(dir.Path(), m.mode); }), 0u) << m.name;
}

TEST(FileOpen, ReadOnlyFileRefusesWriting) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "content");
    MakeReadOnly(dir.Path("f"));
    EXPECT_NO_THROW(File::Open(dir.Path("f"), OpenMode::ReadOnly));
    for (auto mode : {OpenMode::WriteExisting, OpenMode::WriteTruncate, OpenMode::CreateTruncate})
        EXPECT_EQ(RaisedCode([&] { File::Open(dir.Path("f"), mode); }), kAccessDenied);
    // Two of the three refused modes would have emptied the file, so unchanged content shows that
    // they stopped before that.
    EXPECT_EQ(ReadFile(dir.Path("f")), "content");
}

TEST(FileOpen, WriteExistingWritesFromByteZeroWithoutEmptying) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "abcdefgh");
    File f = File::Open(dir.Path("f"), OpenMode::WriteExisting);
    EXPECT_EQ(f.Size(), 8u);
    // Two bytes go over the first two of eight and the rest stays, so "abcdefgh" becomes
    // "XYcdefgh". A caller that writes less than the old size keeps the old tail.
    f.Write("XY", 2);
    f.Close();
    EXPECT_EQ(ReadFile(dir.Path("f")), "XYcdefgh");
}

TEST(FileOpen, WriteTruncateEmpties) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "abcdefgh");
    File f = File::Open(dir.Path("f"), OpenMode::WriteTruncate);
    // The size is already 0 before the first write, so the emptying is done by the open. A caller
    // that opens in this mode and then fails has lost the old content.
    EXPECT_EQ(f.Size(), 0u);
    f.Write("XY", 2);
    EXPECT_EQ(f.Size(), 2u);
    f.Close();
    EXPECT_EQ(ReadFile(dir.Path("f")), "XY");
}

TEST(FileOpen, CreateTruncateCreatesOrEmpties) {
    ScratchDir dir;
    {
        File f = File::Open(dir.Path("new"), OpenMode::CreateTruncate);
        f.Write("abc", 3);
    }
    EXPECT_EQ(ReadFile(dir.Path("new")), "abc");
    WriteFile(dir.Path("old"), "abcdefgh");
    // Opening and closing without a write is enough to empty an existing file, since the old eight
    // bytes must be gone afterwards.
    File::Open(dir.Path("old"), OpenMode::CreateTruncate).Close();
    EXPECT_EQ(ReadFile(dir.Path("old")), "");
    // The file may be created but not the folder above it. Only a nonzero code is asked for, as
    // the two systems may report a missing folder with different numbers.
    EXPECT_NE(RaisedCode([&] { File::Open(Join(dir.Path("none"), "f"), OpenMode::CreateTruncate); }), 0u);
}

#ifndef _WIN32
TEST(FileOpenPosix, CreateTruncateIsOwnerOnly) {
    ScratchDir dir;
    File::Open(dir.Path("f"), OpenMode::CreateTruncate).Close();
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path("f").c_str(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type. Mode 0600 gives group and
    // others nothing, so a usual umask such as 022 takes nothing more away and the comparison is
    // exact.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileOpenPosix, AnotherProcessIsRefusedToo) {
    ScratchDir dir;
    const std::string path = dir.Path("f");
    WriteFile(path, "x");
    File held = File::Open(path, OpenMode::ReadOnly);
    // The child inherits the descriptor of the held file, but it opens the path anew. That second
    // open has to meet the parent's hold just as it would within one process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code: 0 for the expected refusal, 1 for an open that succeeded, 2
    // for another error. It leaves through _exit, so it does not return into the test runner or
    // run the destructors of objects that the parent still uses.
    if (child == 0) {
        int code = 0;
        try {
            File::Open(path, OpenMode::ReadOnly);
            code = 1;  // opened: wrong
        } catch (const PlatformError& e) {
            code = e.code() == kSharingViolation ? 0 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is settled before the code is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileOpenPosix, FullDiskRaisesOnWrite) {
    // Linux offers /dev/full as a device that takes an open but answers each write with "no space
    // left". This shows a full disk without having to fill one.
    File f = File::Open("/dev/full", OpenMode::WriteExisting);
    const std::string bytes(100, 'x');
    EXPECT_EQ(RaisedCode([&] { f.Write(bytes.data(), bytes.size()); }), static_cast<std::uint32_t>(ENOSPC));
    EXPECT_NO_THROW(f.Write(bytes.data(), 0)) << "nothing to write, nothing raised";
}
#endif

TEST(FileReadWrite, SizeAndContentRoundTrip) {
    ScratchDir dir;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. The odd length
    // of 100003 keeps the data from ending on a block boundary.
    std::mt19937 rng(7);
    std::string data(100003, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    {
        File f = File::Open(dir.Path("f"), OpenMode::CreateTruncate);
        // The content goes out in two writes of 10 and 99993 bytes. The second must continue where
        // the first stopped, or the comparison below fails.
        f.Write(data.data(), 10);
        f.Write(data.data() + 10, data.size() - 10);
        f.FlushToDisk();
        EXPECT_EQ(f.Size(), data.size());
        f.Close();
    }
    File f = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    EXPECT_EQ(f.Size(), data.size());
    // The buffer is 50 bytes longer than the file. After the first 3 bytes, the second read asks
    // for 100050 and must deliver 100000, so a short count is how a caller learns that the end was
    // reached.
    std::string back(data.size() + 50, '\0');
    EXPECT_EQ(f.Read(back.data(), 3), 3u);
    EXPECT_EQ(f.Read(back.data() + 3, back.size() - 3), data.size() - 3) << "up to the end";
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(f.Read(back.data(), 8), 0u) << "0 at the end";
    EXPECT_EQ(RaisedCode([&] { f.Write("x", 1); }) != 0, true) << "opened for reading only";
}

// A read that stops where the caller knows the file ends is the end; one that goes past it, or
// stops before it, reads on to the file's real end.
TEST(FileReadWrite, AReadUpToTheKnownEnd) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), std::string(200, 'x'));
    File f = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    char buffer[512];
    // The last argument is the size the caller already knows. The buffer asks for 512 bytes, but
    // 200 arrive and end exactly at the known 200, so this counts as the end. From offset 50 the
    // same rule gives 150.
    EXPECT_EQ(f.ReadAt(buffer, sizeof buffer, 0, 200), 200u);
    EXPECT_EQ(f.ReadAt(buffer, sizeof buffer, 50, 200), 150u);
    // The caller believes in 100 bytes, but the file has 200. The known size is only a hint for
    // recognising the end, not a limit, so all 200 bytes are delivered. With 300 as the hint, the
    // real end at 200 still decides.
    EXPECT_EQ(f.ReadAt(buffer, sizeof buffer, 0, 100), 200u) << "the file grew";
    EXPECT_EQ(f.ReadAt(buffer, sizeof buffer, 0, 300), 200u) << "the file shrank";
    // Here the buffer is the limit: 120 bytes are wanted and 120 arrive, well before the end.
    EXPECT_EQ(f.ReadAt(buffer, 120, 0, 200), 120u);
}

TEST(FileReadWrite, EmptyFile) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "");
    File f = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    char c = 0;
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_EQ(f.Read(&c, 1), 0u);
    // A read of no bytes returns 0 as well, so 0 means the end of the file only when the caller
    // asked for at least one byte.
    EXPECT_EQ(f.Read(&c, 0), 0u);
}

TEST(FileReadWrite, ClosedAndMovedFromFilesRaise) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "abc");
    File f = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    // The open file passes to g and f is left without one. Using f must raise an error instead of
    // reaching the file that g now owns.
    File g = std::move(f);
    char c = 0;
    EXPECT_NE(RaisedCode([&] { f.Read(&c, 1); }), 0u);
    EXPECT_EQ(g.Read(&c, 1), 1u);
    g.Close();
    // Close may be called on a closed file, so code that cleans up need not remember whether it
    // closed already. The other calls on it raise.
    EXPECT_NO_THROW(g.Close()) << "closing twice is harmless";
    EXPECT_NE(RaisedCode([&] { g.Read(&c, 1); }), 0u);
    EXPECT_NE(RaisedCode([&] { (void)g.Size(); }), 0u);
    EXPECT_NE(RaisedCode([&] { g.Write("x", 1); }), 0u);
    EXPECT_NE(RaisedCode([&] { g.FlushToDisk(); }), 0u);
    // Move assignment closes the file it replaces.
    File a = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    WriteFile(dir.Path("g"), "g");
    // The right side is opened before the assignment runs, so for a moment both files are open.
    // The assignment then has to release "f", which the next open proves, as "f" could not be
    // opened twice.
    a = File::Open(dir.Path("g"), OpenMode::ReadOnly);
    EXPECT_NO_THROW(File::Open(dir.Path("f"), OpenMode::ReadOnly));
}

TEST(PlatformError, CarriesTheCodeAndTheName) {
    ScratchDir dir;
    try {
        File::Open(dir.Path("missing.bin"), OpenMode::ReadOnly);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), kNotFound);
        // Only the file name is looked for, not the full text, so the wording of the message may
        // change as long as it still tells which file was meant.
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
    }
}

// --- identities ----------------------------------------------------------------------------

TEST(FileId, TwoSpellingsOfOnePathAgree) {
    ScratchDir dir;
    WriteFile(dir.Path("Data.bin"), "x");
    WriteFile(dir.Path("other.bin"), "x");
    const auto absolute = GetFileId(dir.Path("Data.bin"));
    // GetFileId returns an optional, and two empty ones compare equal. Making sure of a value
    // first keeps the comparisons below from passing when both lookups failed.
    ASSERT_TRUE(absolute);
    {
        // Relative names depend on the current folder, so it is changed for this block only and
        // restored before the absolute paths are used again.
        CurrentFolder here(dir.Root());
        EXPECT_EQ(GetFileId("Data.bin"), absolute);
        EXPECT_EQ(GetFileId(std::string(".") + kSep + "Data.bin"), absolute);
    }
    EXPECT_EQ(GetFileId(Join(Join(dir.Path(), "."), "Data.bin")), absolute);
    const auto other = GetFileId(dir.Path("other.bin"));
    ASSERT_TRUE(other);
    // Both files hold the same single byte, so the identity cannot come from the content or the
    // size.
    EXPECT_NE(*other, *absolute);
#ifdef _WIN32
    EXPECT_EQ(GetFileId(dir.Path("DATA.BIN")), absolute) << "letter case";
    EXPECT_EQ(GetFileId(dir.Path("data.bin")), absolute) << "letter case";
#endif
}

TEST(FileId, HardLinkIsTheSameFile) {
    ScratchDir dir;
    WriteFile(dir.Path("a"), "x");
    std::error_code ec;
    fs::create_hard_link(dir.Path("a"), dir.Path("b"), ec);
    // Some file systems have no hard links. The test then says why it was skipped instead of
    // blaming GetFileId.
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    ASSERT_TRUE(GetFileId(dir.Path("a")));
    EXPECT_EQ(GetFileId(dir.Path("a")), GetFileId(dir.Path("b")));
}

TEST(FileId, MissingAndFolder) {
    ScratchDir dir;
    EXPECT_FALSE(GetFileId(dir.Path("none")));
    fs::create_directory(dir.Path("d"));
    const auto folder = GetFileId(dir.Path("d"));
    ASSERT_TRUE(folder);
    // A trailing separator must not change the answer, and the next line makes sure that a folder
    // is not confused with the one that contains it.
    EXPECT_EQ(GetFileId(dir.Path("d") + kSep), folder);
    EXPECT_NE(GetFileId(dir.Path()), folder);
}

// Windows lets a query with no data access through a share mode of 0; so must Wine.
TEST(FileId, WorksWhileAnotherHoldsTheFile) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "x");
    const auto before = GetFileId(dir.Path("f"));
    ASSERT_TRUE(before);
    for (const auto& m : kModes) {
        File held = File::Open(dir.Path("f"), m.mode);
        // Two of the modes empty the file. The identity belongs to the file and not to its
        // content, so it stays the same through all the rounds.
        EXPECT_EQ(GetFileId(dir.Path("f")), before) << m.name;
    }
}

// --- new files, held files, links ---------------------------------------------------------

// A name that is taken is never opened by CreateNew: the file there keeps its bytes.
TEST(FileOpen, CreateNewRefusesATakenNameAndLeavesIt) {
    ScratchDir dir;
    const std::string p = dir.Path("taken");
    WriteFile(p, "someone's");
    try {
        File::Open(p, OpenMode::CreateNew);
        ADD_FAILURE() << "opened";
    } catch (const PlatformError& e) {
        // The path is checked as well as the code, which is why this is a try block and not
        // RaisedCode. ErrorCodeOf gives the number for the system in use, so no #if is needed.
        EXPECT_EQ(e.code(), ErrorCodeOf(Condition::Exists));
        EXPECT_EQ(e.path(), p);
    }
    EXPECT_EQ(ReadFile(p), "someone's");
    File made = File::Open(dir.Path("new"), OpenMode::CreateNew);
    made.Write("x", 1);
    made.Close();
    EXPECT_EQ(ReadFile(dir.Path("new")), "x");
}

// Deleting or replacing the file a job holds: its own hold does not stand in the way, but a
// name that leads to another file by now is left alone.
TEST(HeldFile, OwnHoldAllowsDeletionOfThatFileOnly) {
    ScratchDir dir;
    const std::string p = dir.Path("held"), other = dir.Path("other");
    WriteFile(p, "held bytes");
    File held = File::Open(p, OpenMode::ReadOnly);
#ifndef _WIN32
    // This part is for POSIX only, where a rename may put another file over a name whose file is
    // still open. The hold then belongs to the old file while the name leads to the new one, and
    // deleting by name would destroy someone else's data.
    WriteFile(other, "another file");
    fs::rename(other, p);  // the name now leads elsewhere
    EXPECT_FALSE(DeleteHeldFile(p, held));
    EXPECT_EQ(ReadFile(p), "another file");
    // The assignment drops the hold on the old file, which has no name any more, and holds the one
    // that now has the name. With name and hold in agreement, the deletion below goes through.
    held = File::Open(p, OpenMode::ReadOnly);
#endif
    EXPECT_TRUE(DeleteHeldFile(p, held));
    EXPECT_FALSE(fs::exists(p));
}

TEST(HeldFile, OutputReplacesTheHeldTarget) {
    ScratchDir dir;
    const std::string target = dir.Path("target"), name = dir.Path("new");
    WriteFile(target, "old");
    File held = File::Open(target, OpenMode::ReadOnly);
    File output = File::Open(name, OpenMode::CreateNew);
    output.Write("new", 3);
    // The new content is sent to disk before the name is switched. In the other order, a power
    // failure in between could leave the target's name on a file whose data was not yet written.
    output.FlushToDisk();
    // Passing the caller's own hold is what allows the held target to be replaced. The output is
    // still open at this moment and is closed only afterwards, so the call must cope with both
    // files being open.
    EXPECT_TRUE(ReplaceByOutput(name, output, target, &held, true));
    output.Close();
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_FALSE(fs::exists(name));
}

#ifndef _WIN32
TEST(UnnamedFilePosix, GetsItsNameOnlyWhenLinkedAndNeverTakesAnother) {
    ScratchDir dir;
    auto file = File::OpenUnnamed(dir.Path(), dir.Path("result"));
    if (!file) GTEST_SKIP() << "no unnamed files on this file system";
    file->Write("complete", 8);
    // Eight bytes are written, yet the folder is still empty. A job stopped at this point leaves
    // no half-written file behind.
    EXPECT_TRUE(fs::is_empty(dir.Root()));
    WriteFile(dir.Path("taken"), "someone's");
    try {
        // Linking to a taken name has to fail with EEXIST and leave both sides alone. The same
        // open file is linked under another name below, so a refused name does not cost the
        // result.
        file->Link(dir.Path("taken"));
        ADD_FAILURE() << "linked over a file";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), static_cast<std::uint32_t>(EEXIST));
    }
    EXPECT_EQ(ReadFile(dir.Path("taken")), "someone's");
    file->Link(dir.Path("named"));
    file->Close();
    EXPECT_EQ(ReadFile(dir.Path("named")), "complete");
    auto vanishes = File::OpenUnnamed(dir.Path(), dir.Path("result"));
    ASSERT_TRUE(vanishes);
    vanishes->Write("gone", 4);
    // This file is closed without being given a name, so the system discards it. The listing below
    // must therefore show only "named" and "taken".
    vanishes->Close();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    // A directory_iterator gives entries in no particular order, so the names are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"named", "taken"}));
}

// A file that Link names is held from then on, as any file a job works on; one that Place names
// where it stays is not, and its name is refused where it is taken, as Link's.
TEST(UnnamedFilePosix, HeldOnceLinkedNotOncePlaced) {
    ScratchDir dir;
    const Folder folder = Folder::Open(dir.Path());
    WriteFile(dir.Path("taken"), "someone's");
    auto linked = File::OpenUnnamed(dir.Path(), dir.Path("linked"));
    if (!linked) GTEST_SKIP() << "no unnamed files on this file system";
    linked->Link(dir.Path("linked"));
    EXPECT_EQ(RaisedCode([&] { File::Open(dir.Path("linked"), OpenMode::ReadOnly); }), kSharingViolation);
    // Runs the same steps for both pairs of overloads: those that take an open folder and those
    // that go by path alone. The two must behave alike.
    for (const bool inFolder : {false, true}) {
        const std::string path = dir.Path(inFolder ? "in folder" : "by path");
        auto placed = inFolder ? File::OpenUnnamed(folder, path) : File::OpenUnnamed(dir.Path(), path);
        ASSERT_TRUE(placed);
        placed->Write("result", 6);
        // The taken name is tried first and the right one after it with the same file. This shows
        // that a refused Place leaves the file open and still ready to be placed.
        EXPECT_EQ(RaisedCode([&] {
                      if (inFolder)
                          placed->Place(folder, dir.Path("taken"));
                      else
                          placed->Place(dir.Path("taken"));
                  }),
                  static_cast<std::uint32_t>(EEXIST));
        if (inFolder)
            placed->Place(folder, path);
        else
            placed->Place(path);
        // The file is opened by its new name while "placed" is still open, so Place left no hold
        // on it. In the Link case above, the same attempt ends in a sharing violation.
        EXPECT_NO_THROW(File::Open(path, OpenMode::ReadOnly).Close()) << path;
        placed->Close();
        EXPECT_EQ(ReadFile(path), "result");
    }
    EXPECT_EQ(ReadFile(dir.Path("taken")), "someone's");
}

TEST(FollowLinksPosix, ChainsLoopsAndDanglingLinks) {
    ScratchDir dir;
    fs::create_directory(dir.Path("sub"));
    WriteFile(dir.Path("file"), "x");
    fs::create_symlink("../file", dir.Path("sub/up"));  // relative to its own folder
    fs::create_symlink("sub/up", dir.Path("two"));      // a chain
    fs::create_symlink(dir.Path("missing"), dir.Path("dangling"));
    fs::create_symlink("loop2", dir.Path("loop1"));
    fs::create_symlink("loop1", dir.Path("loop2"));
    // The links are followed as text: "two" gives "sub/up", and that gives "../file" inside "sub",
    // hence "sub/../file". The dots are kept because removing them as text would be wrong if "sub"
    // were itself a link.
    EXPECT_EQ(FollowLinks(dir.Path("two")), dir.Path("sub/../file"));
    EXPECT_EQ(FollowLinks(dir.Path("file")), dir.Path("file"));
    // A missing target is no error here: the result is the path where the link points, so a caller
    // can still create the file there. Only a loop yields nothing.
    EXPECT_EQ(FollowLinks(dir.Path("dangling")), dir.Path("missing"));
    EXPECT_EQ(FollowLinks(dir.Path("loop1")), std::nullopt);
    EXPECT_EQ(LastErrorCode(), static_cast<std::uint32_t>(ELOOP));
    const PathStatus dangling = StatPath(dir.Path("dangling"));
    EXPECT_TRUE(dangling.link);
    EXPECT_EQ(dangling.kind, FileKind::Missing);
    // The kind and identity are those of the file at the end of the chain, while the link flag
    // still tells that the name itself is a link.
    const PathStatus two = StatPath(dir.Path("two"));
    EXPECT_TRUE(two.link);
    EXPECT_EQ(two.kind, FileKind::Regular);
    EXPECT_EQ(two.id, StatPath(dir.Path("file")).id);
}

// The files a signal handler removes: those registered and not yet forgotten.
TEST(PendingFilesPosix, OnlyThoseStillPendingAreRemoved) {
    ScratchDir dir;
    WriteFile(dir.Path("pending"), "partial");
    WriteFile(dir.Path("complete"), "done");
    const int pending = AddPendingFile(dir.Path("pending"));
    const int complete = AddPendingFile(dir.Path("complete"));
    // A negative number means that the file was not registered. The two numbers are needed below
    // to take the right one off the list, so the test stops if either is missing.
    ASSERT_GE(pending, 0);
    ASSERT_GE(complete, 0);
    // A job does this once its output is complete. Forgetting "complete" before the removal is
    // what saves it, while "pending" is still registered and gets deleted.
    RemovePendingFile(complete);
    RemovePendingFiles();
    // Takes the entry off the list after its file is gone, so nothing registered here is left for
    // a later test.
    RemovePendingFile(pending);
    EXPECT_FALSE(fs::exists(dir.Path("pending")));
    EXPECT_EQ(ReadFile(dir.Path("complete")), "done");
}
#endif

TEST(LocalTime, AddMillisecondsCarriesThroughTheCalendar) {
    struct Case {
        LocalTime from;
        std::int64_t ms;
        LocalTime to;
    };
    // clang-format off
    const Case cases[] = {
        {{2026, 3, 1, 9, 5, 7, 4}, 1, {2026, 3, 1, 9, 5, 7, 5}},
        {{2026, 12, 31, 23, 59, 59, 999}, 1, {2027, 1, 1, 0, 0, 0, 0}},
        {{2024, 2, 28, 23, 59, 59, 999}, 1, {2024, 2, 29, 0, 0, 0, 0}},  // a leap year
        {{2026, 2, 28, 23, 59, 59, 999}, 1, {2026, 3, 1, 0, 0, 0, 0}},
        {{2026, 4, 30, 23, 59, 59, 500}, 999, {2026, 5, 1, 0, 0, 0, 499}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The last row carries in two steps: 500 + 999 = 1499 ms leaves 499 and one second over,
        // which turns 23:59:59 on 30 April into midnight on 1 May. The other carrying rows need
        // just one millisecond to run through to the day, month or year.
        const LocalTime t = AddMilliseconds(c.from, c.ms);
        // The fields are compared as one list of numbers, so a failure prints the complete time on
        // both sides instead of one field at a time.
        EXPECT_EQ(
            std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
            std::vector<int>({c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute, c.to.second, c.to.millisecond}));
    }
}

// --- memory --------------------------------------------------------------------------------

// A secret's bytes are zeroed, exactly those: its neighbours keep theirs.
TEST(SecureZero, ClearsTheBytesAndNoOthers) {
    std::string memory = "keepSECRETkeep";
    SecureZero(memory.data() + 4, 6);
    // The length of 14 (4 kept, 6 zeroed, 4 kept) must be given, because without it the string
    // would end at the first zero byte and the comparison would miss the second "keep".
    EXPECT_EQ(memory, std::string("keep\0\0\0\0\0\0keep", 14));
    // A length of 0 must change nothing, not even the byte the pointer leads to.
    SecureZero(memory.data(), 0);
    EXPECT_EQ(memory.front(), 'k');
}

// --- time and process ----------------------------------------------------------------------

TEST(LocalTime, FieldsInRange) {
    const LocalTime t = Now();
    EXPECT_GE(t.year, 2024);
    EXPECT_LE(t.year, 9999);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_GE(t.hour, 0);
    EXPECT_LE(t.hour, 23);
    EXPECT_GE(t.minute, 0);
    EXPECT_LE(t.minute, 59);
    EXPECT_GE(t.second, 0);
    EXPECT_LE(t.second, 59);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

TEST(LocalTime, AgreesWithTheCRunTime) {
    // The system clock is read before and after Now, so the tested time must lie between the two
    // readings however slowly the test runs.
    const std::time_t before = std::time(nullptr);
    const LocalTime t = Now();
    const std::time_t after = std::time(nullptr);
    std::tm tm{};
    // The C library counts years from 1900 and months from 0, while LocalTime holds the plain
    // calendar numbers.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // With -1, mktime decides by itself whether daylight-saving time applies. LocalTime does not
    // say, so in the hour that occurs twice it may pick the other one.
    tm.tm_isdst = -1;
    const long long diff = static_cast<long long>(std::mktime(&tm) - before);
    const long long span = static_cast<long long>(after - before);
    // Within the two readings, or an hour off in the ambiguous hour of a daylight-saving change.
    const bool within = diff >= -1 && diff <= span + 1;
    // A result 3600 seconds away, give or take the span between the readings, is the other reading
    // of the ambiguous hour. The second of slack on each side covers the whole seconds of
    // std::time and the milliseconds that are dropped here.
    const bool hour_off = std::llabs(std::llabs(diff) - 3600) <= span + 1;
    EXPECT_TRUE(within || hour_off) << diff;
}

TEST(LocalTime, MillisecondsMove) {
    const auto start = std::chrono::steady_clock::now();
    const LocalTime first = Now();
    bool moved = false;
    // The loop ends at the first change and gives up after two seconds. It measures with the
    // steady clock, so setting the system time during the test cannot stretch it.
    while (!moved && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        const LocalTime t = Now();
        // The second is compared too, because a later reading could show the same millisecond
        // again.
        moved = t.millisecond != first.millisecond || t.second != first.second;
    }
    EXPECT_TRUE(moved);
}

TEST(LastError, SetAndRead) {
    SetLastErrorCode(1234);
    EXPECT_EQ(LastErrorCode(), 1234u);
    SetLastErrorCode(0);
    EXPECT_EQ(LastErrorCode(), 0u);
    ScratchDir dir;
    EXPECT_FALSE(DeleteFile(dir.Path("none")));
    EXPECT_EQ(LastErrorCode(), kNotFound);
}

// --- path delimiters and lead bytes --------------------------------------------------------

TEST(PathDelimiter, WhichBytesSeparate) {
    // All 256 byte values are tried. On Windows the colon separates, since a drive stands before
    // it, while the forward slash does not, although many Windows calls accept it.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
#ifdef _WIN32
        EXPECT_EQ(IsPathDelimiter(ch), ch == '\\' || ch == ':') << c;
#else
        EXPECT_EQ(IsPathDelimiter(ch), ch == '/') << c;
#endif
    }
}

// --- the lossless UTF-8 codec (portable; the POSIX "ANSI code page") -----------------------

struct CodecCase {
    // Bytes and units are kept as full strings with their lengths, since one case has a zero in
    // the middle.
    const char* name;
    std::string bytes;
    std::u16string units;
};
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

std::vector<CodecCase> CodecCases() {
    using namespace std::string_literals;
    return {
        {"empty", "", u""},
        {"ascii", "A/b.txt", u"A/b.txt"},
        {"nul_inside", "a\0b"s, u"a\0b"s},
        {"e_acute", "\xC3\xA9", u"\u00E9"},
        {"euro", "\xE2\x82\xAC", u"\u20AC"},
        {"cjk", "\xE4\xB8\xAD", u"\u4E2D"},
        {"bom_kept", "\xEF\xBB\xBF", u"\uFEFF"},
        {"last_bmp", "\xEF\xBF\xBF", u"\uFFFF"},
        {"grinning_face", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"last_scalar", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"first_supplementary", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"lone_E9", "\xE9", u"\xDCE9"},
        {"lone_80", "\x80", u"\xDC80"},
        {"lone_FF", "\xFF", u"\xDCFF"},
        {"latin1_word", "caf\xE9!", u"caf\xDCE9!"},
        {"overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"overlong_nul", "\xC0\x80", u"\xDCC0\xDC80"},
        {"overlong_3", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"overlong_4", "\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF"},
        {"surrogate_D800", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"surrogate_DFFF", "\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},
        {"last_before_surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"above_10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"F5", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        {"truncated_3", "\xE2\x82", u"\xDCE2\xDC82"},
        {"truncated_then_ascii", "\xE2\x82x", u"\xDCE2\xDC82x"},
        {"truncated_4", "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
        {"broken_by_lead", "\xC3\xC3\xA9", u"\xDCC3\u00E9"},
        {"stray_continuations", "\xA9\xA9", u"\xDCA9\xDCA9"},
    };
}

class CodecTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecTest, KnownAnswer) {
    const auto& c = GetParam();
    // Each row is checked in both directions, so a decoder and an encoder that are wrong in
    // matching ways cannot cover for each other. Hex text makes broken sequences readable in a
    // failure message.
    EXPECT_EQ(test::UnitsHex(detail::Utf8ToUtf16Lossless(c.bytes)), test::UnitsHex(c.units));
    EXPECT_EQ(test::ToHex(detail::Utf16ToUtf8Lossless(c.units)), test::ToHex(c.bytes));
#ifndef _WIN32
    // On POSIX the public conversions use the same rules as this codec, so the table holds for
    // them too. On Windows they follow the code page and are tested separately.
    EXPECT_EQ(test::UnitsHex(AnsiToUtf16(c.bytes)), test::UnitsHex(c.units));
    EXPECT_EQ(test::ToHex(Utf16ToAnsi(c.units)), test::ToHex(c.bytes));
#endif
}

INSTANTIATE_TEST_SUITE_P(Utf8, CodecTest, ::testing::ValuesIn(CodecCases()), ByName());

// These rows go from units to bytes only. No byte string decodes to most of these units, so there
// is no way back to check.
struct NarrowCase {
    const char* name;
    std::u16string units;
    std::string bytes;
};
void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }

class NarrowTest : public ::testing::TestWithParam<NarrowCase> {};

// Lone surrogates that no decoding produces narrow to "?".
TEST_P(NarrowTest, LoneSurrogates) {
    const auto& c = GetParam();
    EXPECT_EQ(test::ToHex(detail::Utf16ToUtf8Lossless(c.units)), test::ToHex(c.bytes));
#ifndef _WIN32
    EXPECT_EQ(test::ToHex(Utf16ToAnsi(c.units)), test::ToHex(c.bytes));
#endif
}

// The escapes run from DC80 to DCFF. DC7F and DD00 lie just outside and become "?", as does a high
// surrogate without its partner. The last row shows two escapes that together form valid UTF-8:
// they give C3 A9, which would decode to U+00E9 and not to the escapes again.
INSTANTIATE_TEST_SUITE_P(
    Utf8, NarrowTest,
    ::testing::Values(NarrowCase{"high_alone", u"\xD800", "?"}, NarrowCase{"high_then_ascii", u"\xD83Dx", "?x"},
                      NarrowCase{"two_highs", u"\xD83D\xD83D\xDE00", "?\xF0\x9F\x98\x80"},
                      NarrowCase{"low_DC00", u"\xDC00", "?"}, NarrowCase{"low_DC7F", u"\xDC7F", "?"},
                      NarrowCase{"low_DD00", u"\xDD00", "?"}, NarrowCase{"low_DFFF", u"\xDFFF", "?"},
                      NarrowCase{"escapes_forming_utf8", u"\xDCC3\xDCA9", "\xC3\xA9"}),
    ByName());

// Takes bytes to UTF-16 and back. Any string of bytes must come out unchanged, valid UTF-8 or not,
// which is what lets a file name with stray bytes still find its file.
std::string Narrow(const std::string& b) { return detail::Utf16ToUtf8Lossless(detail::Utf8ToUtf16Lossless(b)); }

TEST(Codec, EveryShortByteStringSurvives) {
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        // ASSERT stops at the first difference. With 65792 strings in the two loops, a broken
        // codec would otherwise fill the log.
        ASSERT_EQ(Narrow(one), one) << a;
        for (int b = 0; b < 256; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Narrow(two), two) << a << " " << b;
        }
    }
}

TEST(Codec, RandomByteStringsSurvive) {
    std::mt19937 rng(2024);
    // Bytes biased towards UTF-8 structure, so that valid, overlong and truncated sequences mix.
    const unsigned char pool[] = {0x00, 0x2F, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFE, 0xFF};
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 0 to 23. Each byte is a coin toss between the pool and a plain random
        // value, as purely random bytes would rarely form the longer sequences.
        std::string s(rng() % 24, '\0');
        for (auto& c : s)
            c = static_cast<char>(rng() % 2 ? pool[rng() % sizeof pool] : static_cast<unsigned char>(rng()));
        ASSERT_EQ(test::ToHex(Narrow(s)), test::ToHex(s));
#ifndef _WIN32
        ASSERT_EQ(test::ToHex(Utf16ToAnsi(AnsiToUtf16(s))), test::ToHex(s));
#endif
    }
}

TEST(Codec, EveryScalarValueSurvivesTheOtherWay) {
    for (char32_t v = 0; v <= 0x10FFFF; ++v) {
        // The surrogate range holds no characters of its own, only halves of pairs, so these
        // values are not valid input for this direction.
        if (v >= 0xD800 && v <= 0xDFFF) continue;
        std::u16string s;
        if (v < 0x10000) {
            s += static_cast<char16_t>(v);
        } else {
            // Splits a value above 0xFFFF into a pair. For U+1F600, subtracting 0x10000 leaves
            // 0xF600; its upper part 0x3D gives D83D and its lower ten bits 0x200 give DE00.
            s += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
            s += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
        }
        ASSERT_EQ(detail::Utf8ToUtf16Lossless(detail::Utf16ToUtf8Lossless(s)), s) << static_cast<unsigned>(v);
    }
}

// --- the backend's own code page -----------------------------------------------------------

TEST(CodePage, EmbeddedNulAndEmptyRoundTrip) {
    using namespace std::string_literals;
    EXPECT_EQ(AnsiToUtf16(""), u"");
    EXPECT_EQ(Utf16ToAnsi(u""), "");
    // The s suffix keeps the length of 3. A plain literal would end at the zero byte, and the test
    // would not notice a conversion that stops there.
    EXPECT_EQ(AnsiToUtf16("a\0b"s), u"a\0b"s);
    EXPECT_EQ(Utf16ToAnsi(u"a\0b"s), "a\0b"s);
    EXPECT_EQ(AnsiToUtf16("plain ASCII"), u"plain ASCII");
}

#ifndef _WIN32
TEST(CodePagePosix, Utf8WithoutLeadBytes) {
    // 65001 is the Windows number for UTF-8. UTF-8 needs no lead-byte rule for path handling,
    // because no byte of a longer sequence can be mistaken for a slash, so the answer is false for
    // all values.
    EXPECT_EQ(AnsiCodePage(), 65001u);
    for (int c = 0; c < 256; ++c) EXPECT_FALSE(IsLeadByte(static_cast<unsigned char>(c))) << c;
}

TEST(CodePagePosix, ANameOnDiskSurvivesTheRoundTrip) {
    ScratchDir dir;
    const std::string name = dir.Path("caf\xE9-\xC3\xA9-\xFF");  // Latin-1, UTF-8 and a stray byte
    WriteFile(name, "x");
    const std::string back = Utf16ToAnsi(AnsiToUtf16(name));
    EXPECT_EQ(back, name);
    // The file is looked up by the name that went through the conversion. This would fail if the
    // stray bytes had become a replacement character on the way.
    EXPECT_TRUE(FileExists(back));
}
#else
TEST(CodePageWin32, MatchesTheThreadLocale) {
    const UINT expected = [] {
        DWORD cp = 0;
        // LOCALE_RETURN_NUMBER makes the call store a number instead of text, but the size is
        // still counted in characters, so a DWORD is passed as 2. A locale without an ANSI code
        // page of its own leaves 0, and then the process's code page is used.
        GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&cp), sizeof(cp) / sizeof(WCHAR));
        return cp ? static_cast<UINT>(cp) : GetACP();
    }();
    EXPECT_EQ(AnsiCodePage(), expected);
}

TEST(CodePageWin32, Windows1252KnownAnswers) {
    // The expected bytes hold for this code page alone, so under another one the test is skipped
    // and names the one it found.
    if (AnsiCodePage() != 1252) GTEST_SKIP() << "ANSI code page " << AnsiCodePage();
    EXPECT_EQ(AnsiToUtf16("\xE9"), u"\u00E9");
    EXPECT_EQ(AnsiToUtf16("\x80"), u"\u20AC");
    EXPECT_EQ(AnsiToUtf16("\x9F"), u"\u0178");
    EXPECT_EQ(Utf16ToAnsi(u"\u00E9\u20AC"), "\xE9\x80");
    EXPECT_EQ(Utf16ToAnsi(u"\u4E2D"), "?") << "not in the code page";
    for (int c = 0; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(one)), one) << c;
        EXPECT_FALSE(IsLeadByte(static_cast<unsigned char>(c))) << c;
    }
}

// The thread's locale, not the process's, decides (CP_THREAD_ACP), as a host may set it.
TEST(DbcsWin32, ThreadLocaleChineseMakesCodePage936) {
    const LCID old = GetThreadLocale();
    // Remembered so that the last line can show that the layer asks for the locale on each call
    // and does not keep an answer from earlier.
    const std::uint32_t before = AnsiCodePage();
    if (!SetThreadLocale(MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT)))
        GTEST_SKIP() << "SetThreadLocale refused";
    EXPECT_EQ(AnsiCodePage(), 936u);
    EXPECT_TRUE(IsLeadByte(0x81));
    EXPECT_TRUE(IsLeadByte(0xD6));
    EXPECT_FALSE(IsLeadByte(0x41));
    EXPECT_FALSE(IsLeadByte(0x5C));
    EXPECT_EQ(AnsiToUtf16("\xD6\xD0"), u"\u4E2D");
    // The second character ends in the byte 5C, the same value as a backslash. It is legal only as
    // a trail byte, which is why 0x5C must not count as a lead byte above.
    EXPECT_EQ(Utf16ToAnsi(u"\u4E2D\u4E57"), "\xD6\xD0\x81\x5C");
    const std::uint32_t chinese = AnsiCodePage();
    // The locale is put back before the last checks, because later tests run on the same thread.
    // The checks above use EXPECT, which does not leave the function, so a failed one still gets
    // here.
    SetThreadLocale(old);
    EXPECT_EQ(chinese, 936u);
    EXPECT_EQ(AnsiCodePage(), before) << "the thread's old locale again";
}
#endif

// Runs with code page 936 only (under Wine: LC_ALL=zh_CN.UTF-8, the test platform_test_dbcs936).
TEST(Dbcs, CodePage936LeadBytes) {
    if (AnsiCodePage() != 936) GTEST_SKIP() << "ANSI code page " << AnsiCodePage();
    // 0x81 and 0xFE are the two ends of the lead-byte range. 0x80 lies just below it and must be
    // refused.
    EXPECT_TRUE(IsLeadByte(0x81));
    EXPECT_TRUE(IsLeadByte(0xFE));
    EXPECT_FALSE(IsLeadByte(0x41));
    EXPECT_FALSE(IsLeadByte(0x5C));
    EXPECT_FALSE(IsLeadByte(0x80));
    EXPECT_EQ(AnsiToUtf16("\xD6\xD0"), u"\u4E2D");
    EXPECT_EQ(Utf16ToAnsi(u"\u4E2D"), "\xD6\xD0");
}

// A folder name whose second byte is a backslash (GBK 81 5C, U+4E57) is one name, not a folder
// and a separator, to the system's path rules as to the system itself.
TEST(Dbcs, PathRulesSkipTrailBytes) {
    if (AnsiCodePage() != 936) GTEST_SKIP() << "ANSI code page " << AnsiCodePage();
#ifdef _WIN32
    if (GetACP() != 936) GTEST_SKIP() << "the file system's code page is " << GetACP();
#endif
    ScratchDir dir;
    std::error_code ec;
    // A first folder is made through a Unicode path to find out whether the file system takes such
    // names at all. If not, the failures below would say nothing about the path rules.
    if (!fs::create_directory(dir.Root() / fs::path(u"\u4E2D"), ec))
        GTEST_SKIP() << "the file system takes no CJK names here: " << ec.message();
    const std::string level = Join(dir.Path(), "\x81\x5C");
    // The index counts from 0, so the separator that Join added sits at the length of the folder's
    // path. The byte 5C two places further on is the second half of a character and must not be
    // taken for it.
    EXPECT_EQ(LastDelimiter(level), dir.Path().size());
    const std::string path = JoinPath(level, "sub");
    // JoinPath adds a separator unless the folder ends in one. A rule that looked only at the last
    // byte would see 5C, add nothing and run the two names together.
    EXPECT_EQ(path, level + kSep + "sub") << "a trail byte 5C ends no folder";
    EXPECT_EQ(FolderPart(path), level);
    ASSERT_TRUE(CreateDir(level));
    ASSERT_TRUE(CreateDir(path));
    EXPECT_TRUE(DirectoryExists(path));
    // Looks through the Unicode name, which does not depend on the path rules. It shows that one
    // folder with the intended character was made, and not two levels.
    EXPECT_TRUE(fs::is_directory(dir.Root() / fs::path(u"\u4E57") / "sub"));
}

// --- the call counter ----------------------------------------------------------------------

TEST(FileSystemCallCount, OnePerFileCallNoneForTheRest) {
    ScratchDir dir;
    const std::string path = dir.Path("f");
    // The file is made with the test helper before the first reading of the counter, so the setup
    // is not part of any count.
    WriteFile(path, "");
    std::uint64_t last = FileSystemCallCount();
    // Gives the number of calls since the last step and starts a new count. Each check therefore
    // covers just what stands between it and the step before, and a new call put in between
    // changes the next number.
    const auto step = [&] {
        const std::uint64_t now = FileSystemCallCount();
        const std::uint64_t d = now - last;
        last = now;
        return d;
    };
    (void)AnsiToUtf16("abc");
    (void)Utf16ToAnsi(u"abc");
    (void)AnsiCodePage();
    (void)IsLeadByte(0x81);
    (void)IsPathDelimiter('/');
    (void)Now();
    (void)UsableProcessors();
    SetLastErrorCode(LastErrorCode());
    EXPECT_EQ(step(), 0u) << "conversions, time, process";

    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(step(), 1u);
    EXPECT_FALSE(DirectoryExists(path));
    EXPECT_EQ(step(), 1u);
    EXPECT_TRUE(CreateDir(Join(dir.Path(), "a")));
    EXPECT_EQ(step(), 1u);
    EXPECT_FALSE(CreateDir(Join(Join(dir.Path(), "x"), "y")));
    EXPECT_EQ(step(), 1u) << "failed calls count too";
    (void)GetFileId(path);
    EXPECT_EQ(step(), 1u);
    EXPECT_TRUE(RemoveDir(Join(dir.Path(), "a")));
    EXPECT_EQ(step(), 1u);
    {
        File f = File::Open(path, OpenMode::WriteExisting);
        EXPECT_EQ(step(), 1u);
        f.Write("abc", 3);
        EXPECT_EQ(step(), 1u);
        (void)f.Size();
        EXPECT_EQ(step(), 1u);
        f.FlushToDisk();
        EXPECT_EQ(step(), 1u);
        f.Close();
        EXPECT_EQ(step(), 1u);
    }
    // The block closed its file by Close, which was counted. The destructor then has nothing left
    // to close and may not count again.
    EXPECT_EQ(step(), 0u) << "destroying a closed file";
    {
        File f = File::Open(path, OpenMode::ReadOnly);
        char buffer[8];
        (void)f.Read(buffer, sizeof buffer);
        // One for the open and one for the read.
        EXPECT_EQ(step(), 2u);
    }
    {
        File output = File::Open(dir.Path("g"), OpenMode::CreateNew);
        // The file of the block above was left to its destructor, and still only the new open is
        // counted here. A close by the destructor is thus not counted, while a call to Close is.
        EXPECT_EQ(step(), 1u);
        // The output moves from "g" to "h" and then over the target, each as one call. The same
        // open file goes through both, so the name passed must be the one it has at that moment.
        EXPECT_TRUE(MoveOutputTo(dir.Path("g"), output, dir.Path("h"), false));
        EXPECT_TRUE(ReplaceByOutput(dir.Path("h"), output, path, nullptr, false));
        EXPECT_EQ(step(), 2u);
    }
    {
        const Folder folder = Folder::Open(dir.Path());
        EXPECT_EQ(step(), 1u);
        (void)folder.Names(100);
        EXPECT_EQ(step(), 1u) << "one call, however many names";
        (void)folder.Stat("f");
        EXPECT_EQ(step(), 1u);
        File f = File::Open(path, OpenMode::ReadAsOpened);
        char buffer[8];
        (void)f.ReadAt(buffer, sizeof buffer, 0, 3);
        EXPECT_EQ(step(), 2u);
        // Where the file system has no unnamed files, this part is passed over, as it has nothing
        // to count.
        if (auto unnamed = File::OpenUnnamed(folder, dir.Path("u"))) {
            unnamed->Place(folder, dir.Path("u"));
            EXPECT_EQ(step(), 2u);
        }
        // Throws away whatever is left, since an attempt at an unnamed file that failed would
        // otherwise be added to the deletion below.
        step();
    }
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_EQ(step(), 1u);
    EXPECT_NE(RaisedCode([&] { File::Open(path, OpenMode::ReadOnly); }), 0u);
    EXPECT_EQ(step(), 1u) << "a failed open counts";
}

TEST(FileSystemCallCount, IsPerThread) {
    const std::uint64_t mine = FileSystemCallCount();
    // The starting values 99 and 0 differ from the expected 0 and 1, so the checks cannot pass
    // unless the thread really stored its readings.
    std::uint64_t theirs_before = 99, theirs_after = 0;
    std::thread other([&] {
        theirs_before = FileSystemCallCount();
        (void)FileExists("nothing here");
        theirs_after = FileSystemCallCount();
    });
    // Joining first makes the two values written by the other thread readable here. The new thread
    // began at 0 and counted its own lookup, while this thread's count stays where it was.
    other.join();
    EXPECT_EQ(theirs_before, 0u);
    EXPECT_EQ(theirs_after, 1u);
    EXPECT_EQ(FileSystemCallCount(), mine);
}

#ifdef _WIN32
// --- the calls of Windows Vista and later (since_vista.cpp) ---------------------------------

// GetTickCount's 32 bits extended to 64, as on Windows XP, which has no GetTickCount64: from
// the count answered before, a reading below its low 32 bits is a wrap, any other is not.
struct TickCase {
    const char* name;
    std::uint64_t last;                  // the count answered before
    std::vector<DWORD> readings;         // what GetTickCount gives, call after call
    std::vector<std::uint64_t> answers;  // what each call answers
};
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const TickCase kTickCases[] = {
    {"FirstCall", 0, {1000}, {1000}},
    {"NoWrap", 0x1'00000100, {0x200}, {0x1'00000200}},
    {"SameReading", 0x2'00000005, {5}, {0x2'00000005}},
    {"Wrap", 0x0'FFFFFFF0, {0x10}, {0x1'00000010}},
    {"AcrossAWrapCallByCall", 0, {0xFFFFFF00, 0xFFFFFFFF, 0, 7, 0xFFFFFFFF, 3},
     {0xFFFFFF00, 0xFFFFFFFF, 0x1'00000000, 0x1'00000007, 0x1'FFFFFFFF, 0x2'00000003}},
};
// clang-format on

std::vector<DWORD> scripted_ticks;
// ExtendTicks takes a plain function pointer, which can carry no data, so the script and its
// position have to be globals. The test sets both again for each case.
std::size_t next_tick = 0;
// The at call raises an exception when more readings are taken than the script has, so an extra
// call to the clock does not go unnoticed.
DWORD WINAPI ScriptedTicks() { return scripted_ticks.at(next_tick++); }

class ExtendedTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(ExtendedTicks, CountEveryWrapOnce) {
    const TickCase& c = GetParam();
    scripted_ticks = c.readings;
    next_tick = 0;
    std::atomic<std::uint64_t> last{c.last};
    std::vector<std::uint64_t> answers;
    // Each answer becomes the base for the next. From 0x0'FFFFFFF0 a reading of 0x10 is below the
    // low half, so the upper half grows by one and gives 0x1'00000010. An equal reading, as in
    // SameReading, is no wrap.
    for (std::size_t i = 0; i < c.readings.size(); ++i) answers.push_back(detail::ExtendTicks(last, &ScriptedTicks));
    EXPECT_EQ(answers, c.answers);
    // The stored count must match the last answer, because the next caller recognises a wrap by
    // it.
    EXPECT_EQ(last.load(), c.answers.back());
}

INSTANTIATE_TEST_SUITE_P(Win32, ExtendedTicks, ::testing::ValuesIn(kTickCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The slot leads to TickCount64, which on this Windows (Wine has GetTickCount64) counts as
// GetTickCount does in its low 32 bits.
TEST(Win32LaterCalls, TheTickCountSlotIsOursAndCounts) {
    EXPECT_EQ(vexo_get_tick_count64_slot, &detail::TickCount64);
    const DWORD before = ::GetTickCount();
    const auto count = static_cast<DWORD>(vexo_get_tick_count64_slot());
    const DWORD after = ::GetTickCount();
    // The differences are taken in 32 bits, so they hold across a wrap: with 0xFFFFFFFE before, 1
    // as the count and 3 after, they are 3 and 5. A direct comparison of the values would fail
    // there.
    EXPECT_LE(static_cast<DWORD>(count - before), static_cast<DWORD>(after - before));
}

// Where the system has GetFinalPathNameByHandleA (Wine has), the final path of an open file.
TEST(Win32LaterCalls, TheFinalPathOfAFile) {
    ScratchDir dir;
    WriteFile(dir.Path("final.bin"), "x");
    // Access 0 asks for no data, only for a handle that can be queried, and that is all the path
    // lookup needs.
    const HANDLE h = ::CreateFileA(dir.Path("final.bin").c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char path[4096];
    const DWORD n = detail::FinalPathNameByHandle(h, path, sizeof path);
    ::CloseHandle(h);
    // The result is the length of the path, and 0 means failure. The length is also used to build
    // the string in the next check.
    ASSERT_GT(n, 0u);
    // Only the end is compared, because the system may write the front differently from the path
    // used to open the file, for instance with a prefix.
    EXPECT_TRUE(std::string(path, n).ends_with("\\final.bin")) << std::string(path, n);
}
#endif

// Threads that read and write one open file at once, each at offsets of its own (as the slices
// of a job do), each get their own bytes; the file's own position, which Read and Write use,
// moves only with them. Under Wine the handle is the overlapped one that every File has there.
TEST(FileAtOffsets, ThreadsReadAndWriteOneFileAtOnce) {
    test::ScratchDir dir;
    const std::string path = dir.Path("shared.bin");
    constexpr std::size_t kThreads = 4, kPieces = 16, kPiece = 4096;
    // The byte depends on the piece and on the place within it, so data at the wrong offset shows
    // up. The i >> 8 term matters: without it the pattern would repeat every 256 bytes and a shift
    // by that much would go unseen.
    const auto byteOf = [](std::size_t piece, std::size_t i) {
        return static_cast<char>((piece * 131 + i * 7 + (i >> 8)) & 0xFF);
    };
    {
        File out = File::Open(path, OpenMode::CreateTruncate);
        out.Write("head", 4);
        std::vector<std::thread> writers;
        for (std::size_t t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                std::string piece(kPiece, '\0');
                // Thread t takes pieces t, t + 4, t + 8 and t + 12, so no two threads write the
                // same bytes and no lock is needed between them.
                for (std::size_t p = t; p < kPieces; p += kThreads) {
                    for (std::size_t i = 0; i < kPiece; ++i) piece[i] = byteOf(p, i);
                    out.WriteAt(piece.data(), piece.size(), 4 + p * kPiece);
                }
            });
        for (auto& w : writers) w.join();
        // As the position is 4, these bytes land on the first four of piece 0 instead of being
        // appended. The size therefore stays 4 + 16 * 4096 = 65540, which is checked below.
        out.Write("tail", 4);  // after "head": the positional writes left the position at 4
        out.Close();
    }
    File in = File::Open(path, OpenMode::ReadOnly);
    ASSERT_EQ(in.Size(), 4 + kPieces * kPiece);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < kThreads; ++t)
        readers.emplace_back([&, t] {
            std::string piece(kPiece, '\0');
            // Goes backwards so that the reads are not in file order: thread 0 takes pieces 15,
            // 11, 7 and 3. The index is unsigned and would wrap below 0, so the loop has no
            // condition and stops by the check at its end.
            for (std::size_t p = kPieces - 1 - t;; p -= kThreads) {
                const std::size_t got = in.ReadAt(piece.data(), piece.size(), 4 + p * kPiece);
                // A short read counts all its bytes as wrong. The first four bytes of piece 0 are
                // left out, since "tail" was written over them.
                for (std::size_t i = 0; i < kPiece; ++i)
                    if (got != kPiece || ((p > 0 || i >= 4) && piece[i] != byteOf(p, i))) ++wrong;
                if (p < kThreads) break;
            }
        });
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    char start[8] = {};
    // This is the first plain Read on the file, so it must start at byte 0 although sixteen ReadAt
    // calls came before it.
    ASSERT_EQ(in.Read(start, sizeof start), sizeof start);
    EXPECT_EQ(std::string(start, 8), std::string("head") + "tail") << "the position moved with ReadAt or WriteAt";
}

// Each thread runs its entry with its own argument, on a thread of its own, and Join returns
// only once the entry has returned; the destructor of one not joined waits too.
TEST(Thread, RunsEachEntryOnItsOwnThreadAndJoinWaitsForIt) {
    // The release pointer lets the entry reach the flag, since the entry can capture nothing.
    // ranOn is no atomic and is read only after the thread has ended.
    struct Work {
        std::thread::id ranOn;
        std::atomic<bool> done{false};
        std::atomic<bool>* release;
    };
    std::atomic<bool> release{false};
    // All three are created at once and the vector is not changed afterwards. The threads keep
    // pointers to the elements, so growing it would leave them pointing at freed memory, and the
    // atomic member rules out copying anyway.
    std::vector<Work> work(3);
    for (auto& w : work) w.release = &release;
    // A lambda without captures converts to the plain function pointer that Start takes, so what
    // it needs comes through the argument. It then waits for the flag, which keeps all threads
    // alive until the test lets them go.
    const Thread::Entry entry = [](void* argument) noexcept {
        auto& w = *static_cast<Work*>(argument);
        w.ranOn = std::this_thread::get_id();
        while (!w.release->load()) std::this_thread::yield();
        w.done = true;
    };
    {
        std::vector<Thread> threads;
        for (auto& w : work) {
            auto t = Thread::Start(entry, &w);
            ASSERT_TRUE(t.has_value());
            threads.push_back(std::move(*t));
        }
        // No thread can have finished, since the flag is not set yet. This makes the later checks
        // meaningful: whatever is done after the join was done after the release.
        for (const auto& w : work) EXPECT_FALSE(w.done.load()) << "an entry ran past what it waits for";
        // Must come before the join, as the entry waits for this flag and Join waits for the
        // entry.
        release = true;
        threads[0].Join();
        EXPECT_TRUE(work[0].done.load());
        // The other two are joined by their destructors.
    }
    for (const auto& w : work) {
        EXPECT_TRUE(w.done.load());
        // The entry ran on another thread than the test's own, so Start did not simply call it.
        EXPECT_NE(w.ranOn, std::this_thread::get_id());
    }
    // The system may reuse the id of a thread that has ended. The ids can be compared here because
    // all three threads were waiting at the same time before the release.
    EXPECT_NE(work[0].ranOn, work[1].ranOn);
    EXPECT_NE(work[1].ranOn, work[2].ranOn);
}

}  // namespace
}  // namespace vexo::platform
