// The tool told to stop (SIGINT, SIGTERM, SIGHUP) while a file job runs: it ends as the signal
// would end it, no temporary file remains, the source keeps its old bytes and an existing
// destination its old bytes. Once the job's result is taking its place, or has taken it, the
// stop waits: the job finishes, and the tool ends with the job's true outcome.
//
//   | test                  | the tool                   | the signal                            |
//   |-----------------------|----------------------------|---------------------------------------|
//   | AtEveryCall           | tool_driver, its new files | at each call into the platform layer  |
//   |                       | named from the start       | in turn, the three signals in turn    |
//   | AfterTheJobIsDone     | tool_driver, new files     | SIGTERM once the tool is done, before |
//   |                       | named or unnamed           | it exits                              |
//   | AtRandomMoments       | vexocrypt as built         | SIGINT after a delay, on a 16 MiB job |
//   | SeveralRunning        | vexocrypt as built, and    | SIGINT after a delay, on eight files  |
//   |                       | tool_driver, named files   | in place, four at a time (-j 4)       |
//   | StreamingIntoAFile    | vexocrypt as built, and    | SIGTERM while a pipe still feeds      |
//   |                       | tool_driver, named files   | encrypt - DEST                        |
//
// And the last steps of a job meeting another program (LastSteps): a source written to
// meanwhile, a deletion that the system reports done and does not do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/known_files.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

struct Job {
    const char* name;
    bool encrypt;
    bool separate;      // to DEST, which exists with older bytes (else in place)
    bool deleteSource;  // with --delete-source
};
void PrintTo(const Job& j, std::ostream* os) { *os << j.name; }

// clang-format off
const Job kJobs[] = {
    {"EncryptInPlace", true, false, false},
    {"DecryptOverAnOlderDestination", false, true, false},
    {"EncryptDeletingSource", true, true, true},
};
// clang-format on

struct Files {
    std::string source, destination, old, result, older;
};

Files Lay(const ScratchDir& dir, const Job& job, std::size_t size) {
    const KnownFile known = MakeKnownFile(size);
    Files r{dir.Path("data.bin"), job.separate ? dir.Path("out.bin") : dir.Path("data.bin"),
            job.encrypt ? known.plain : known.cipher, job.encrypt ? known.cipher : known.plain,
            "older bytes of the destination"};
    WriteFile(r.source, r.old);
    if (job.separate) WriteFile(r.destination, r.older);
    return r;
}

pid_t Start(const char* tool, const ScratchDir& dir, const Job& job, const Files& r, std::vector<std::string> env) {
    std::vector<std::string> args = {tool, job.encrypt ? "encrypt" : "decrypt", r.source};
    if (job.separate) args.push_back(r.destination);
    if (job.deleteSource) args.push_back("--delete-source");
    env.push_back("VEXOCRYPT_KEY=" + kKnownKey);
    return Spawn(args, env, {.in = "/dev/null", .out = dir.Path("stdout.txt"), .err = dir.Path("stderr.txt")});
}

// What the folder shows, empty when all is well: `finished` when the tool ended of itself.
std::string Verify(const ScratchDir& dir, const Job& job, const Files& r, bool finished) {
    std::ostringstream problems;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.Root())) {
        const std::string name = e.path().filename().string();
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        files[e.path().string()] = ReadFile(e.path().string());
    }
    const auto what = [&](const std::string& bytes) {
        return bytes == r.old      ? "its old bytes"
               : bytes == r.result ? "the result"
               : bytes == r.older  ? "older bytes"
                                   : "other bytes";
    };
    for (const auto& [path, bytes] : files)
        if (path != r.source && path != r.destination) problems << "left behind: " << path << "; ";
    const bool source = files.count(r.source) != 0;
    if (!job.separate) {
        if (!source)
            problems << "the file is gone; ";
        else if (files[r.source] != r.old && files[r.source] != r.result)
            problems << "the file holds other bytes; ";
        else if (finished && files[r.source] != r.result)
            problems << "finished, but the file holds its old bytes; ";
        return problems.str();
    }
    const bool dest = files.count(r.destination) != 0;
    if (!dest)
        problems << "the destination is gone; ";
    else if (files[r.destination] != r.older && files[r.destination] != r.result)
        problems << "the destination holds " << what(files[r.destination]) << "; ";
    if (source && files[r.source] != r.old) problems << "the source holds " << what(files[r.source]) << "; ";
    if (!source && (!dest || files[r.destination] != r.result)) problems << "the source is gone before its result; ";
    if (finished && (!dest || files[r.destination] != r.result)) problems << "finished without the result; ";
    if (finished && job.deleteSource && source) problems << "finished, but the source remains; ";
    return problems.str();
}

class Stopped : public ::testing::TestWithParam<Job> {};

// A signal at a call before the job's last steps stops it; one at a call from the last look at
// the source on (the replacement, the deletion of the source) waits, and the tool ends with
// exit 0 and the job done. No stop follows a stop that waited.
TEST_P(Stopped, AtEveryCall) {
    const Job& job = GetParam();
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int stops = 0;
    std::string waited;  // the calls at which the stop waited
    for (int n = 1;; ++n) {
        ScratchDir dir;
        const Files r = Lay(dir, job, 100003);
        const int signal = signals[n % 3];
        const int status = Wait(
            Start(VEXO_TOOL_DRIVER, dir, job, r,
                  {"VEXO_NAMED_FILES=1", "VEXO_SIGNAL_AT_CALL=" + std::to_string(n) + ":" + std::to_string(signal)}));
        const std::string err = ReadFile(dir.Path("stderr.txt"));
        const bool raised = err.find("tool_driver: signal") != std::string::npos;
        const std::string at = "signal " + std::to_string(signal) + " at call " + std::to_string(n);
        ASSERT_TRUE(status == -signal || status == 0) << at << ": status " << status << ", " << err;
        EXPECT_EQ(Verify(dir, job, r, status == 0), "") << at;
        if (!raised) break;  // fewer than n calls: the job finished
        if (status == 0) {
            waited += " " + err.substr(err.find(" at call ") + 9, err.find('\n') - err.find(" at call ") - 9);
            continue;
        }
        ASSERT_EQ(waited, "") << at << ": stopped after a stop had waited for the result";
        ++stops;
        ASSERT_LT(n, 200) << "the job never finishes";
    }
    std::cout << "[ stopped  ] " << job.name << ": at each of " << stops << " calls; waited at" << waited << "\n";
    EXPECT_GT(stops, 6);  // an in-place job makes 8 calls before its last steps
    EXPECT_NE(waited.find("(ReplaceFile)"), std::string::npos) << "the replacement is among the last steps";
}

// A signal once the job is done, as the tool ends: the job has succeeded, and the tool says so.
TEST_P(Stopped, AfterTheJobIsDone) {
    const Job& job = GetParam();
    for (const bool named : {false, true}) {
        ScratchDir dir;
        const Files r = Lay(dir, job, 100003);
        std::vector<std::string> env = {"VEXO_SIGNAL_AT_END=" + std::to_string(SIGTERM)};
        if (named) env.push_back("VEXO_NAMED_FILES=1");
        const int status = Wait(Start(VEXO_TOOL_DRIVER, dir, job, r, env));
        EXPECT_EQ(status, 0) << (named ? "named: " : "unnamed: ") << ReadFile(dir.Path("stderr.txt"));
        EXPECT_EQ(Verify(dir, job, r, true), "") << (named ? "named" : "unnamed");
    }
}

// The tool as built, its new file unnamed where the file system allows: stopped at moments
// spread over a job of 16 MiB, it leaves nothing either.
TEST_P(Stopped, AtRandomMoments) {
    const Job& job = GetParam();
    int stopped = 0;
    for (int trial = 0; trial < 4; ++trial) {
        ScratchDir dir;
        const Files r = Lay(dir, job, (std::size_t{16} << 20) + 5);
        const pid_t pid = Start(VEXO_TOOL, dir, job, r, {});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 120 * trial));
        ::kill(pid, SIGINT);
        const int status = Wait(pid);
        ASSERT_TRUE(status == -SIGINT || status == 0) << "status " << status;
        stopped += status == -SIGINT;
        EXPECT_EQ(Verify(dir, job, r, status == 0), "") << "trial " << trial;
    }
    std::cout << "[ stopped  ] " << job.name << ": " << stopped << " of 4 runs stopped by SIGINT\n";
}

INSTANTIATE_TEST_SUITE_P(Tool, Stopped, ::testing::ValuesIn(kJobs),
                         [](const auto& p) { return std::string(p.param.name); });

// The last steps of a job that another program meets: the source written to before the result
// replaces anything, or before the source is deleted (the job's looks at it after the one its
// open took),
// and a deletion that the system reports done without doing it. The source keeps what it was
// given, the tool says why, and exits 1.
struct LastStep {
    const char* name;
    Job job;
    std::string env;
    std::string err;               // with SOURCE and DEST for the paths
    bool resultAtDestination;      // else the destination keeps its older bytes
    const char* sourceGets = "+";  // appended to the source
};
void PrintTo(const LastStep& s, std::ostream* os) { *os << s.name; }

// clang-format off
const LastStep kLastSteps[] = {
    {"InPlaceChanged", kJobs[0], "VEXO_APPEND_AT=Status#1",
     "vexocrypt: SOURCE: changed while it was being encrypted; left as it was\n", false},
    {"DeleteSourceChangedBeforeTheReplacement", kJobs[2], "VEXO_APPEND_AT=Status#1",
     "vexocrypt: SOURCE: changed while it was being encrypted; kept, and nothing written\n", false},
    {"DeleteSourceChangedBeforeItsDeletion", kJobs[2], "VEXO_APPEND_AT=Status#2",
     "vexocrypt: SOURCE: encrypted into DEST, but not deleted: it changed while it was being encrypted\n", true},
    {"DeletionReportedButNotDone", kJobs[2], "VEXO_PRETEND_DELETIONS=1",
     "vexocrypt: SOURCE: encrypted into DEST, but not deleted: still there after the system reported it deleted\n",
     true, ""},
};
// clang-format on

class LastSteps : public ::testing::TestWithParam<LastStep> {};

TEST_P(LastSteps, LeaveTheSourceAndSayWhy) {
    const LastStep& s = GetParam();
    ScratchDir dir;
    const Files r = Lay(dir, s.job, 100003);
    const int status = Wait(Start(VEXO_TOOL_DRIVER, dir, s.job, r, {s.env}));
    EXPECT_EQ(status, 1);
    std::string err = s.err;
    for (const auto& [word, path] : {std::pair<std::string, std::string>("SOURCE", r.source), {"DEST", r.destination}})
        if (const auto at = err.find(word); at != std::string::npos) err.replace(at, word.size(), path);
    EXPECT_EQ(ReadFile(dir.Path("stderr.txt")), err);
    EXPECT_TRUE(ReadFile(r.source) == r.old + s.sourceGets) << "the source lost what it was given";
    if (s.job.separate) {
        EXPECT_TRUE(ReadFile(r.destination) == (s.resultAtDestination ? r.result : r.older));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"data.bin", "stderr.txt", "stdout.txt"};
    if (s.job.separate) expected.insert(expected.begin() + 1, "out.bin");
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Tool, LastSteps, ::testing::ValuesIn(kLastSteps),
                         [](const auto& p) { return std::string(p.param.name); });

// A run of several files in place, four at once: stopped at moments spread over it, it leaves no
// temporary file of any of the jobs under way, and each file holds its old bytes or all of its
// result (files of different lengths, so that none can pass for another).
struct Several {
    const char* name;
    const char* tool;
    std::vector<std::string> env;
};
void PrintTo(const Several& s, std::ostream* os) { *os << s.name; }

// clang-format off
const Several kSeveral[] = {
    {"AsBuilt", VEXO_TOOL, {}},
    {"NamedFromTheStart", VEXO_TOOL_DRIVER, {"VEXO_NAMED_FILES=1"}},
};
// clang-format on

class StoppedWhileSeveralRun : public ::testing::TestWithParam<Several> {};

TEST_P(StoppedWhileSeveralRun, LeavesEachFileOldOrNew) {
    const Several& s = GetParam();
    constexpr int kFiles = 8;
    int stopped = 0;
    std::string doneCounts;  // files done in each run, to show where the stops fell
    for (int trial = 0; trial < 6; ++trial) {
        ScratchDir dir;
        std::map<std::string, KnownFile> known;
        std::vector<std::string> args = {s.tool, "encrypt", "-j", "4", "-q", "-i"};
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = dir.Path("f" + std::to_string(i));
            known[path] = MakeKnownFile((std::size_t{4} << 20) + 8 * static_cast<std::size_t>(i) + 3);
            WriteFile(path, known[path].plain);
            args.push_back(path);
        }
        std::vector<std::string> env = s.env;
        env.push_back("VEXOCRYPT_KEY=" + kKnownKey);
        const pid_t pid =
            Spawn(args, env, {.in = "/dev/null", .out = dir.Path("stdout.txt"), .err = dir.Path("stderr.txt")});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + 70 * trial));
        ::kill(pid, SIGINT);
        const int status = Wait(pid);
        ASSERT_TRUE(status == -SIGINT || status == 0)
            << "status " << status << ", " << ReadFile(dir.Path("stderr.txt"));
        stopped += status == -SIGINT;
        std::ostringstream problems;
        int done = 0;
        for (const auto& e : fs::directory_iterator(dir.Root())) {
            const std::string path = e.path().string(), name = e.path().filename().string();
            if (name == "stdout.txt" || name == "stderr.txt") continue;
            const auto it = known.find(path);
            if (it == known.end()) {
                problems << "left behind: " << name << "; ";
                continue;
            }
            const std::string bytes = ReadFile(path);
            done += bytes == it->second.cipher;
            if (bytes != it->second.plain && bytes != it->second.cipher) problems << name << " holds other bytes; ";
            if (status == 0 && bytes != it->second.cipher) problems << "finished, but " << name << " is not done; ";
            known.erase(it);
        }
        for (const auto& [path, file] : known) problems << "gone: " << path << "; ";
        EXPECT_EQ(problems.str(), "") << "trial " << trial << ", " << done << " of " << kFiles << " files done";
        doneCounts += " " + std::to_string(done);
    }
    std::cout << "[ stopped  ] " << s.name << ": " << stopped
              << " of 6 runs stopped by SIGINT; files done:" << doneCounts << "\n";
}

INSTANTIATE_TEST_SUITE_P(Tool, StoppedWhileSeveralRun, ::testing::ValuesIn(kSeveral),
                         [](const auto& p) { return std::string(p.param.name); });

// Two files in place, one after the other (-j 1), SIGINT at the replacement of one of them: it
// waits for that file's last steps, and then stops the run when the next file begins; at the
// last file's there is no next, and the run ends with exit 0.
struct AtAReplacement {
    const char* name;
    const char* moment;  // VEXO_SIGNAL_AT_CALL
    int status;
    int done;  // files encrypted, from the first
};
void PrintTo(const AtAReplacement& a, std::ostream* os) { *os << a.name; }

// clang-format off
const AtAReplacement kAtAReplacement[] = {
    {"OfTheFirstFileStopsBeforeTheSecond", "ReplaceFile#1:2", -SIGINT, 1},
    {"OfTheLastFileLetsTheRunEnd", "ReplaceFile#2:2", 0, 2},
};
// clang-format on

class StoppedAtAReplacement : public ::testing::TestWithParam<std::tuple<AtAReplacement, bool>> {};  // named

TEST_P(StoppedAtAReplacement, WaitsForItAndStopsWhatFollows) {
    const auto& [a, named] = GetParam();
    ScratchDir dir;
    const KnownFile known[] = {MakeKnownFile(70001), MakeKnownFile(70009)};
    std::vector<std::string> args = {VEXO_TOOL_DRIVER, "encrypt", "-j", "1", "-q", "-i"};
    for (int i = 0; i < 2; ++i) {
        args.push_back(dir.Path("f" + std::to_string(i)));
        WriteFile(args.back(), known[i].plain);
    }
    std::vector<std::string> env = {"VEXOCRYPT_KEY=" + kKnownKey, std::string("VEXO_SIGNAL_AT_CALL=") + a.moment};
    if (named) env.push_back("VEXO_NAMED_FILES=1");
    const int status =
        Wait(Spawn(args, env, {.in = "/dev/null", .out = dir.Path("stdout.txt"), .err = dir.Path("stderr.txt")}));
    EXPECT_EQ(status, a.status) << ReadFile(dir.Path("stderr.txt"));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ReadFile(dir.Path("f" + std::to_string(i))) == (i < a.done ? known[i].cipher : known[i].plain))
            << "f" << i;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f0", "f1", "stderr.txt", "stdout.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Tool, StoppedAtAReplacement,
                         ::testing::Combine(::testing::ValuesIn(kAtAReplacement), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Named" : "");
                         });

// encrypt - DEST fed through a pipe, stopped while its input is still coming: DEST keeps its
// older bytes and no new file is left. The stop falls midway without a clock: the write of
// 2 MiB into the pipe returns only once the tool has read all but what the pipe holds, and the
// pipe is still open.
class StoppedWhileStreaming : public ::testing::TestWithParam<Several> {};

TEST_P(StoppedWhileStreaming, IntoAFileLeavesItAsItWas) {
    const Several& s = GetParam();
    ::signal(SIGPIPE, SIG_IGN);  // a tool that has ended fails the write instead of ending the test
    const ScratchDir dir;
    const std::string dest = dir.Path("out.bin"), older = "older bytes of the destination";
    WriteFile(dest, older);
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFD, FD_CLOEXEC), 0);  // the tool gets the reading end alone
    std::vector<std::string> env = s.env;
    env.push_back("VEXOCRYPT_KEY=" + kKnownKey);
    const pid_t pid = Spawn(
        {s.tool, "encrypt", "-", dest}, env,
        {.in = "/dev/fd/" + std::to_string(fds[0]), .out = dir.Path("stdout.txt"), .err = dir.Path("stderr.txt")});
    ::close(fds[0]);
    ASSERT_GT(pid, 0);
    const std::string data = MakeKnownFile(std::size_t{2} << 20).plain;
    const bool written = ::write(fds[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
    std::vector<std::string> during;  // the folder while the tool runs
    for (const auto& e : fs::directory_iterator(dir.Root())) during.push_back(e.path().filename().string());
    ::kill(pid, SIGTERM);
    const int status = Wait(pid);
    ::close(fds[1]);
    ASSERT_TRUE(written) << "the tool ended early: " << ReadFile(dir.Path("stderr.txt"));
    EXPECT_EQ(status, -SIGTERM) << ReadFile(dir.Path("stderr.txt"));
    if (!s.env.empty()) {
        EXPECT_EQ(during.size(), 4u) << "no named new file beside DEST while it ran";
    }
    EXPECT_EQ(ReadFile(dest), older);
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dir.Root())) after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"out.bin", "stderr.txt", "stdout.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Tool, StoppedWhileStreaming, ::testing::ValuesIn(kSeveral),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo::test
