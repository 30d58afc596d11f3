// Jobs that keep an existing destination (FilePlan::keepExisting): what stands at the
// destination when the job is planned is kept, and so is what appears there while it runs,
// between the plan's look and the final step that names the result. The fault-injection layer's
// observer makes the file appear at that step, for the unnamed new file (its direct link to the
// destination's name) and for the named one (its move to that name).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library/source_claims.h"
#include "platform/fault_injection.h"
#include "reliability/known_files.h"
#include "support/scratch_dir.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;
using filecipher::FileProblem;
using platform::faults::Call;
using platform::faults::Facility;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

const std::string kThere = "what stands at the destination";

// The names in `dir`, sorted.
std::vector<std::string> Names(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What may stand at a destination.
enum class There { Nothing, File, Folder, DanglingLink };

// Makes `there` stand at `path`.
void Make(There there, const std::string& path) {
    if (there == There::File) WriteFile(path, kThere);
    if (there == There::Folder) fs::create_directory(path);
    if (there == There::DanglingLink) fs::create_symlink("nowhere", path);
}

// A job's files: the source a.bin, written, and the destination b.bin.
struct JobFiles {
    ScratchDir dir;
    test::KnownFile known = test::MakeKnownFile(5000);
    std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    JobFiles() { WriteFile(a, known.plain); }
};

struct PlanCase {
    const char* name;
    There there;
    bool deleteSource;
    bool answer;  // true: the result written; false: refused, DestinationExists
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const PlanCase kPlanCases[] = {
    {"NothingThereIsWritten", There::Nothing, false, true},
    {"NothingThereDeleteSource", There::Nothing, true, true},
    {"FileKept", There::File, false, false},
    {"FileKeptAndSourceKept", There::File, true, false},
    {"FolderKept", There::Folder, false, false},
#ifndef _WIN32
    // Nothing is written through it: its target stays missing.
    {"DanglingLinkKept", There::DanglingLink, false, false},
#endif
};
// clang-format on

class KeepExistingPlan : public ::testing::TestWithParam<PlanCase>, protected JobFiles {};

TEST_P(KeepExistingPlan, RefusesWhatStandsThereAndTouchesNothing) {
    const PlanCase& c = GetParam();
    Make(c.there, b);

    PlannedFileJob job(a.c_str(), b.c_str(), c.deleteSource, true);
    filecipher::FileReport report;
    const bool answered = job.Run(test::kKnownKey.c_str(), true, &report, {});
    ASSERT_EQ(answered, c.answer);
    if (c.answer) {
        EXPECT_EQ(test::ToHex(ReadFile(b)), test::ToHex(known.cipher));
        const std::vector<std::string> names =
            c.deleteSource ? std::vector<std::string>{"b.bin"} : std::vector<std::string>{"a.bin", "b.bin"};
        EXPECT_EQ(Names(dir), names);
        return;
    }
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->problem, FileProblem::DestinationExists);
    EXPECT_EQ(report.failure->code, platform::ErrorCodeOf(platform::Condition::Exists));
    EXPECT_EQ(test::ToHex(ReadFile(a)), test::ToHex(known.plain));
    if (c.there == There::File) {
        EXPECT_EQ(ReadFile(b), kThere);
    }
    if (c.there == There::Folder) {
        EXPECT_TRUE(fs::is_directory(b));
    }
    if (c.there == There::DanglingLink) {
        EXPECT_EQ(fs::read_symlink(b).string(), "nowhere");
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.bin", "b.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Files, KeepExistingPlan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& p) { return std::string(p.param.name); });

// In place the destination is the source, which always stands there.
class KeepExistingInPlace : public ::testing::Test, protected JobFiles {};

TEST_F(KeepExistingInPlace, IsRefused) {
    PlannedFileJob job(a.c_str(), a.c_str(), true, true);
    filecipher::FileReport report;
    ASSERT_FALSE(job.Run(test::kKnownKey.c_str(), true, &report, {}));
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->problem, FileProblem::DestinationExists);
    EXPECT_EQ(test::ToHex(ReadFile(a)), test::ToHex(known.plain));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.bin"});
}

// --- a destination that appears while the job runs --------------------------------------------

struct AppearingCase {
    const char* name;
    bool named;         // new files named from the start (as where unnamed files are refused)
    Facility step;      // the final step, at which the destination appears
    bool deleteSource;  // the source is to go once the destination holds the result
    There appears;      // a file or a link to nothing
};
void PrintTo(const AppearingCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const AppearingCase kAppearingCases[] = {
    {"Unnamed", false, Facility::Link, false, There::File},
    {"UnnamedDeleteSource", false, Facility::Link, true, There::File},
    {"Named", true, Facility::RenameFile, false, There::File},
    {"NamedDeleteSource", true, Facility::RenameFile, true, There::File},
#ifndef _WIN32
    {"UnnamedDanglingLink", false, Facility::Link, false, There::DanglingLink},
    {"NamedDanglingLink", true, Facility::RenameFile, false, There::DanglingLink},
#endif
};
// clang-format on

class KeepExistingAppearing : public ::testing::TestWithParam<AppearingCase>, protected JobFiles {
protected:
    void SetUp() override { platform::faults::RefuseUnnamedFiles(GetParam().named); }
    void TearDown() override {
        platform::faults::SetObserver({});
        platform::faults::RefuseUnnamedFiles(false);
    }
};

TEST_P(KeepExistingAppearing, IsKeptAndNothingIsLeft) {
    const AppearingCase& c = GetParam();
    bool appeared = false;
    platform::faults::SetObserver([&](std::uint64_t, const Call& call) {
        if (appeared || call.facility != c.step) return;
        appeared = true;
        Make(c.appears, b);
    });
    PlannedFileJob job(a.c_str(), b.c_str(), c.deleteSource, true);
    filecipher::FileReport report;
    platform::faults::Arm(0);
    const bool answered = job.Run(test::kKnownKey.c_str(), true, &report, {});
    platform::faults::Disarm();
    if (!appeared && !c.named) GTEST_SKIP() << "no unnamed files on this file system";
    ASSERT_TRUE(appeared) << "the job never came to its final step";

    ASSERT_FALSE(answered);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->problem, FileProblem::DestinationExists);
    EXPECT_EQ(report.failure->code, platform::ErrorCodeOf(platform::Condition::Exists));
    EXPECT_EQ(test::ToHex(ReadFile(a)), test::ToHex(known.plain));
    if (c.appears == There::DanglingLink) {
        EXPECT_EQ(fs::read_symlink(b).string(), "nowhere");
        EXPECT_FALSE(test::Exists(dir.Path("nowhere")));
    } else {
        EXPECT_EQ(ReadFile(b), kThere);
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.bin", "b.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Files, KeepExistingAppearing, ::testing::ValuesIn(kAppearingCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo
