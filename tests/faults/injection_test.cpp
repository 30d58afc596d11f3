// The fault-injection hook itself, on the layer's own calls: what an injected failure of each
// kind answers, raises and leaves (the table of fault_injection.h), and which calls it sees.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "support/scratch_dir.h"

namespace vexo::platform {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

#ifdef _WIN32
constexpr std::uint32_t kFailed = 31;     // ERROR_GEN_FAILURE
constexpr std::uint32_t kDiskFull = 112;  // ERROR_DISK_FULL
#else
constexpr std::uint32_t kFailed = EIO;
constexpr std::uint32_t kDiskFull = ENOSPC;
#endif

// The code of what `body` raised; 0 when it raised nothing.
template <class Body>
std::uint32_t RaisedCode(Body body) {
    try {
        body();
    } catch (const PlatformError& e) {
        return e.code();
    }
    return 0;
}

// The facilities of the calls traced since the last Arm.
std::vector<std::string> Traced() {
    std::vector<std::string> names;
    for (const faults::Call& call : faults::Trace()) names.push_back(faults::FacilityName(call.facility));
    return names;
}

// A write, positional or not, stores the first half of its bytes and raises as a full disk.
TEST(InjectedFailure, AWriteStoresItsFirstHalfThenRaisesAFullDisk) {
    ScratchDir dir;
    for (const bool positional : {false, true}) {
        const std::string path = dir.Path(positional ? "at" : "on");
        File f = File::Open(path, OpenMode::CreateNew);
        faults::Arm(1);
        EXPECT_EQ(RaisedCode([&] {
                      if (positional)
                          f.WriteAt("abcdefg", 7, 2);
                      else
                          f.Write("abcdefg", 7);
                  }),
                  kDiskFull)
            << positional;
        faults::Disarm();
        f.Close();
        EXPECT_EQ(ReadFile(path), positional ? std::string("\0\0abc", 5) : std::string("abc")) << positional;
    }
}

// A close closes the file, then raises: the file is no longer held.
TEST(InjectedFailure, ACloseClosesThenRaises) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "bytes");
    File f = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    faults::Arm(1);
    EXPECT_EQ(RaisedCode([&] { f.Close(); }), kFailed);
    faults::Disarm();
    EXPECT_NO_THROW(File::Open(dir.Path("f"), OpenMode::WriteExisting));
}

// A file utility answers false or nothing with the code of a failed call and changes nothing;
// a look at a path, or at a name in a folder held open, answers Missing with that code, and a
// folder's open raises it.
TEST(InjectedFailure, AUtilityFailsAndChangesNothing) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "kept");
    const auto failedNow = [](bool answer) { return !answer && LastErrorCode() == kFailed; };
    faults::Arm(1, faults::Persistence::FromThenOn);
    EXPECT_TRUE(failedNow(DeleteFile(dir.Path("f"))));
    EXPECT_TRUE(failedNow(DeleteFile(dir.Path("f")))) << "from then on";
    faults::Arm(1);
    EXPECT_TRUE(failedNow(FileExists(dir.Path("f"))));
    faults::Arm(1);
    EXPECT_TRUE(failedNow(CreateDir(dir.Path("d"))));
    faults::Arm(1);
    EXPECT_TRUE(failedNow(GetFileId(dir.Path("f")).has_value()));
    faults::Arm(1);
    const PathStatus status = StatPath(dir.Path("f"));
    EXPECT_EQ(status.kind, FileKind::Missing);
    EXPECT_EQ(status.error, kFailed);
    faults::Arm(1);
    EXPECT_EQ(RaisedCode([&] { Folder::Open(dir.Path()); }), kFailed);
    const Folder folder = Folder::Open(dir.Path());
    faults::Arm(1);
    const PathStatus named = folder.Stat("f");
    EXPECT_EQ(named.kind, FileKind::Missing);
    EXPECT_EQ(named.error, kFailed);
    EXPECT_EQ(faults::Trace().at(0).path, dir.Path("f")) << "a name is traced with its folder";
    faults::Disarm();
    EXPECT_EQ(ReadFile(dir.Path("f")), "kept");
    EXPECT_FALSE(test::Exists(dir.Path("d")));
}

// A call is traced once it is a call on something: one on a file that is not open raises
// before the hook sees it, and a second close is no call at all.
TEST(InjectedFailure, OnlyCallsOnOpenFilesAreTraced) {
    ScratchDir dir;
    WriteFile(dir.Path("f"), "bytes");
    File f = File::Open(dir.Path("f"), OpenMode::ReadOnly);
    faults::Arm(0);
    char buffer[8];
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 5u);
    f.Close();
    EXPECT_NE(RaisedCode([&] { f.Read(buffer, sizeof buffer); }), 0u);
    f.Close();
    EXPECT_EQ(Traced(), (std::vector<std::string>{"Read", "Close"}));
}

// Each facility is named as its enumerator is spelled, so that a trace tells the calls it saw.
TEST(FacilityName, IsTheEnumeratorsSpelling) {
    using F = faults::Facility;
    const std::vector<std::pair<F, std::string>> rows = {
        {F::FileExists, "FileExists"},
        {F::DirectoryExists, "DirectoryExists"},
        {F::GetFileId, "GetFileId"},
        {F::CreateDir, "CreateDir"},
        {F::DeleteFile, "DeleteFile"},
        {F::RenameFile, "RenameFile"},
        {F::ReplaceFile, "ReplaceFile"},
        {F::Open, "Open"},
        {F::Size, "Size"},
        {F::Read, "Read"},
        {F::Write, "Write"},
        {F::Flush, "Flush"},
        {F::Close, "Close"},
        {F::Stat, "Stat"},
        {F::FollowLinks, "FollowLinks"},
        {F::OpenUnnamed, "OpenUnnamed"},
        {F::Status, "Status"},
        {F::Link, "Link"},
        {F::CarryOver, "CarryOver"},
        {F::SetPermissions, "SetPermissions"},
        {F::RemoveDir, "RemoveDir"},
    };
    EXPECT_EQ(rows.size(), faults::kFacilityCount) << "a row for each facility";
    for (const auto& [facility, name] : rows) EXPECT_EQ(faults::FacilityName(facility), name);
}

}  // namespace
}  // namespace vexo::platform
