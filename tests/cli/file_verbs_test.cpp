// The parts of encrypt and decrypt that need no file: which jobs the operands ask for, and the
// paths handed to the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/file_verbs.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {
namespace {

// `text` with every "|" replaced by the system's separator ("/" natively, "\" on Windows).
std::string Sep(std::string text) {
    for (char& c : text)
        if (c == '|') c = static_cast<char>(std::filesystem::path::preferred_separator);
    return text;
}

struct PlanCase {
    const char* name = "";
    std::vector<std::string> operands = {};
    bool in_place = false;
    std::optional<std::string> out_dir = {};
    std::vector<FileJob> jobs = {};  // destinations: "|" is the system's separator
    const char* usage_error = "";    // a part of the UsageError's text, when one is raised
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const PlanCase kPlanCases[] = {
    {.name = "SourceAloneInPlace", .operands = {"a"}, .jobs = {{"a", "a", true}}},
    {.name = "SourceToDest", .operands = {"a", "b"}, .jobs = {{"a", "b", false}}},
    {.name = "InPlaceEach", .operands = {"a", "b", "c"}, .in_place = true,
     .jobs = {{"a", "a", true}, {"b", "b", true}, {"c", "c", true}}},
    {.name = "OutDirFileNames", .operands = {"x/a.bin", "b"}, .out_dir = "out",
     .jobs = {{"x/a.bin", "out|a.bin", false}, {"b", "out|b", false}}},
    {.name = "OutDirEndingInSeparator", .operands = {"a"}, .out_dir = "out/", .jobs = {{"a", "out/a", false}}},
    {.name = "NoOperand", .usage_error = "SOURCE is required"},
    {.name = "InPlaceNoOperand", .in_place = true, .usage_error = "no FILE given"},
    {.name = "OutDirNoOperand", .out_dir = "out", .usage_error = "no FILE given"},
    {.name = "ThirdOperand", .operands = {"a", "b", "c"}, .usage_error = "extra operand 'c'"},
    {.name = "BothOptions", .operands = {"a"}, .in_place = true, .out_dir = "out",
     .usage_error = "--in-place and --out-dir exclude each other"},
    {.name = "EmptyOperand", .operands = {"a", ""}, .in_place = true, .usage_error = "an empty file name"},
    {.name = "EmptyOutDir", .operands = {"a"}, .out_dir = "", .usage_error = "--out-dir: an empty folder name"},
    {.name = "OutDirFolderOperand", .operands = {"x/"}, .out_dir = "out", .usage_error = "'x/' names no file"},
    {.name = "OutDirDotDot", .operands = {"x/.."}, .out_dir = "out", .usage_error = "'x/..' names no file"},
};
// clang-format on

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, GivesTheJobsOrAUsageError) {
    const PlanCase& c = GetParam();
    if (*c.usage_error) {
        try {
            PlanFileJobs(c.operands, c.in_place, c.out_dir);
            ADD_FAILURE() << "no UsageError";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.usage_error), std::string::npos) << e.what();
        }
        return;
    }
    std::vector<FileJob> wanted = c.jobs;
    for (auto& job : wanted) job.destination = Sep(job.destination);
    EXPECT_EQ(PlanFileJobs(c.operands, c.in_place, c.out_dir), wanted);
}

INSTANTIATE_TEST_SUITE_P(cli, Plan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The library takes only the system's separators ("/" natively; "\" and ":" on Windows) and
// refuses a path without a folder part.
struct PathCase {
    const char* name;
    const char* path;
    const char* library_path;  // "|" is the system's separator
    const char* file_name;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const PathCase kPathCases[] = {
    {.name = "BareName", .path = "a.bin", .library_path = ".|a.bin", .file_name = "a.bin"},
    {.name = "Relative", .path = "dir/a.bin", .library_path = "dir|a.bin", .file_name = "a.bin"},
    {.name = "Absolute", .path = "/data/a.bin", .library_path = "|data|a.bin", .file_name = "a.bin"},
    {.name = "DotSlash", .path = "./a.bin", .library_path = ".|a.bin", .file_name = "a.bin"},
    {.name = "FolderOnly", .path = "dir/", .library_path = "dir|", .file_name = ""},
    {.name = "Empty", .path = "", .library_path = "", .file_name = ""},  // no file, not the current folder
#ifdef _WIN32
    {.name = "Backslash", .path = "dir\\a.bin", .library_path = "dir\\a.bin", .file_name = "a.bin"},
    {.name = "DriveRelative", .path = "C:a.bin", .library_path = "C:a.bin", .file_name = "a.bin"},
#else
    // A backslash and a colon are ordinary characters of a POSIX name.
    {.name = "Backslash", .path = "dir\\a.bin", .library_path = "./dir\\a.bin", .file_name = "dir\\a.bin"},
    {.name = "DriveRelative", .path = "C:a.bin", .library_path = "./C:a.bin", .file_name = "C:a.bin"},
#endif
};
// clang-format on

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, AreGivenAFolderPartAndTheSystemsSeparator) {
    EXPECT_EQ(platform::LibraryPath(GetParam().path), Sep(GetParam().library_path));
    EXPECT_EQ(FileNamePart(GetParam().path), GetParam().file_name);
}

INSTANTIATE_TEST_SUITE_P(cli, Paths, ::testing::ValuesIn(kPathCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::cli
