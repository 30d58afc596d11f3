// How the jobs of a run tell that they may touch the same file: the keys of their names, and
// what a job is told of the later jobs that touch its files.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "platform/fault_injection.h"
#include "platform/paths.h"

namespace vexo::cli {
namespace {

// Spellings that a file system may take for one name share a key: whether it does is not
// asked, and different names that get one key only make their jobs wait for each other.
struct NameKeyCase {
    const char* name;
    const char* path;
    const char* key;
};
void PrintTo(const NameKeyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NameKeyCase kNameKeyCases[] = {
    {.name = "AsciiInLowerCase", .path = "Dir/Report.PDF", .key = "report.pdf"},
    {.name = "FolderPartLeftOut", .path = "one/two/a.bin", .key = "a.bin"},
    {.name = "TrailingDotsAndSpacesDropped", .path = "a.bin. .", .key = "a.bin"},
    {.name = "OnlyTheEndsDotsAndSpaces", .path = "a .b", .key = "a .b"},
    // U+00C4 and U+00E4 in UTF-8: either case of one letter.
    {.name = "CapitalOutsideAscii", .path = "\xC3\x84rger.txt", .key = "?rger.txt"},
    {.name = "SmallOutsideAscii", .path = "\xC3\xA4rger.txt", .key = "?rger.txt"},
    // U+4E2D U+6587 in UTF-8: one run, one "?".
    {.name = "RunOfCharactersOutsideAscii", .path = "\xE4\xB8\xAD\xE6\x96\x87.txt", .key = "?.txt"},
    {.name = "RunsApart", .path = "A\xC3\xA9" "b\xC3\xA9" "C", .key = "a?b?c"},
    {.name = "NoName", .path = "dir/", .key = ""},
};
// clang-format on

class Key : public ::testing::TestWithParam<NameKeyCase> {};

TEST_P(Key, IsSharedByTheSpellingsOfAName) { EXPECT_EQ(NameKey(GetParam().path), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(cli, Key, ::testing::ValuesIn(kNameKeyCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The workers take the jobs while the caller's thread plans them: a job may be done before the
// plan comes to a later job that touches one of its files. It is told that such a job may come
// (BatchJob::touchedLater), so that what it wrote is remembered for it. Here job 0 and the last
// share the name "a"; the plan is held at the last job (at its look at its destination, a path
// of its own) until job 0 is done, which the plan lets start after at most a few dozen jobs.
TEST(Batch, TellsAJobDoneBeforeThePlanComesToALaterJobOfItsFile) {
    namespace faults = platform::faults;
    std::vector<FileJob> jobs{{.source = "batch-plan/in/a", .destination = "batch-plan/out/a"}};
    for (int i = 0; i < 40; ++i)
        jobs.push_back(
            {.source = "batch-plan/in/f" + std::to_string(i), .destination = "batch-plan/out/f" + std::to_string(i)});
    jobs.push_back({.source = "batch-plan/in/a", .destination = "batch-plan/elsewhere/a"});
    const std::string heldAt = platform::LibraryPath(jobs.back().destination);

    std::mutex mutex;
    std::condition_variable doneFirst;
    bool firstDone = false, firstTold = false;
    faults::Arm(0);  // traced on this thread, the plan's: none failed
    faults::SetObserver([&](std::uint64_t, const faults::Call& call) {
        if (call.facility != faults::Facility::Stat || call.path != heldAt) return;
        std::unique_lock lock(mutex);
        // Bounded only so that a plan that holds job 0 back fails instead of hanging.
        if (!doneFirst.wait_for(lock, std::chrono::minutes(1), [&] { return firstDone; }))
            ADD_FAILURE() << "job 0 did not start before the plan came to the last job";
    });
    std::istringstream in;
    std::ostringstream out, err;
    const ToolIo io{in,
                    out,
                    err,
                    [](const std::string&) { return std::optional<std::string>(); },
                    [](const std::vector<std::string>&) { return platform::SecretReply{}; },
                    [](std::ostream&, const std::string&) { return false; },
                    [] { return false; },
                    [] { return false; },
                    [] { return platform::PathStatus{}; }};
    FileRun run;
    run.quiet = true;
    run.threads = 2;
    const int code = RunBatch(jobs, run, io, [&](const FileJob& job, const BatchJob& batch, std::ostream&) {
        if (&job != &jobs.front()) return true;
        const std::lock_guard lock(mutex);
        firstTold = batch.touchedLater();
        firstDone = true;
        doneFirst.notify_all();
        return true;
    });
    faults::SetObserver({});
    faults::Disarm();
    EXPECT_EQ(code, kExitSuccess) << err.str();
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(firstTold);
}

}  // namespace
}  // namespace vexo::cli
