// Crash consistency: a child process (crash_driver) runs an in-place operation, or one into a
// separate destination that deletes the source, and is killed with SIGKILL part way. Afterwards:
//
//   | operation      | what must hold                                                        |
//   |----------------|-----------------------------------------------------------------------|
//   | in place       | the file holds exactly its old or exactly its complete new content    |
//   | with a separate | the source holds its old content, or it is gone and the destination |
//   | destination    | holds the complete result; a destination beside a source that is      |
//   |                | still there is missing or holds the complete result                   |
//   | both           | a leftover tmp_ file holds the complete result: the new file is       |
//   |                | unnamed until it is complete, so only a kill between its naming and   |
//   |                | the replacement leaves it (where the file system has no unnamed       |
//   |                | files, a prefix of the result); nothing else is there                 |
//
// so the data is never lost: nothing is the only copy of anything unless it is complete. The
// expected cipher text comes from OpenSSL's DES, not from the code under test.
//
// Two ways of killing: at random moments (500 trials over files of 0 bytes to 64 MiB, mostly
// small; VEXO_LONG_TESTS=1 runs 5000, about ten minutes on two cores), and deterministically at
// every call into the platform layer in turn (the driver linked with the fault-injection layer
// kills itself there).
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED  // DES_ecb_encrypt is the independent oracle we want
#include <fcntl.h>
#include <openssl/des.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Eight ASCII characters: the DES key bytes are their codes.
constexpr char kKey[] = "Kr4sh!k3";

// DES-ECB of every whole block, the tail copied: the encrypted file layout, by OpenSSL.
std::string Oracle(const std::string& in, bool encrypt) {
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    std::string out = in;
    for (std::size_t i = 0; i + 8 <= in.size(); i += 8) {
        DES_cblock block, result;
        std::memcpy(block, in.data() + i, 8);
        DES_ecb_encrypt(&block, &result, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
        std::memcpy(out.data() + i, result, 8);
    }
    return out;
}

bool LongTests() {
    const char* v = std::getenv("VEXO_LONG_TESTS");
    return v != nullptr && std::string(v) == "1";
}

struct Operation {
    const char* name;
    bool encrypt;
    bool inPlace;
};
// clang-format off
constexpr Operation kOperations[] = {
    {"EncryptInPlace", true, true},
    {"DecryptInPlace", false, true},
    {"EncryptDeletingSource", true, false},
    {"DecryptDeletingSource", false, false},
};
// clang-format on

struct Files {
    std::string source, destination;  // destination == source in place
};

Files Lay(const ScratchDir& dir, const Operation& op) {
    const std::string s = dir.Path("data.bin");
    return {s, op.inPlace ? s : dir.Path("out.bin")};
}

// Starts the driver on `files`; extra environment entries are added to ours.
pid_t Start(const char* driver, const Operation& op, const Files& files, const std::vector<std::string>& env = {}) {
    return test::Spawn({driver, op.encrypt ? "encrypt" : "decrypt", files.source, files.destination, kKey, "delete"},
                       env);
}

using test::Wait;

bool IsPrefix(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Whether the file system of `dir` makes unnamed files (O_TMPFILE), which a killed job cannot
// leave behind.
bool UnnamedFilesIn(const ScratchDir& dir) {
    const int fd = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// What the folder shows after the child ended; empty when everything holds.
std::string Verify(const ScratchDir& dir, const Operation& op, const Files& files, const std::string& old,
                   const std::string& result, int status) {
    std::ostringstream problems;
    std::map<std::string, std::string> present;
    for (const auto& e : fs::directory_iterator(dir.Root())) present[e.path().string()] = ReadFile(e.path().string());
    const auto describe = [&](const std::string& bytes) {
        if (bytes == old) return std::string("its old content");
        if (bytes == result) return std::string("the complete result");
        return std::to_string(bytes.size()) + " bytes" + (IsPrefix(bytes, result) ? " (a prefix of the result)" : "");
    };
    const bool completed = status >= 0;
    const bool unnamed = UnnamedFilesIn(dir);
    if (completed && status != 0) problems << "the driver answered " << status << "; ";

    if (op.inPlace) {
        if (!present.count(files.source)) {
            problems << "the file is gone; ";
        } else {
            const std::string& now = present[files.source];
            if (now != old && now != result) problems << "the file holds " << describe(now) << "; ";
            if (completed && now != result) problems << "finished, but the file holds " << describe(now) << "; ";
        }
    } else {
        const bool source = present.count(files.source) != 0;
        const bool dest = present.count(files.destination) != 0;
        if (source && present[files.source] != old)
            problems << "the source holds " << describe(present[files.source]) << "; ";
        if (dest && present[files.destination] != result)
            problems << "the destination holds " << describe(present[files.destination]) << "; ";
        if (!source && !dest) problems << "the source is gone and the destination is missing; ";
        if (completed && (source || !dest))
            problems << "finished, but the source " << (source ? "remains" : "") << "; ";
    }
    for (const auto& [path, bytes] : present) {
        if (path == files.source || path == files.destination) continue;
        if (fs::path(path).filename().string().rfind("tmp_", 0) != 0)
            problems << "unexpected file " << path << "; ";
        else if (unnamed ? bytes != result : !IsPrefix(bytes, result))
            problems << "temporary file " << path << " holds " << describe(bytes) << "; ";
        else if (completed)
            problems << "finished, but " << path << " remains; ";
    }
    return problems.str();
}

std::string RandomBytes(std::size_t n, std::mt19937_64& rng) {
    std::string s(n, '\0');
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(s.data() + i, &v, 8);
    }
    for (; i < n; ++i) s[i] = static_cast<char>(rng());
    return s;
}

// --- random moments ----------------------------------------------------------------------------

// The size of trial `i`: mostly up to 64 KiB (the first ones 0 to 16 bytes), some up to 4 MiB,
// a few of 8 to 32 MiB and one in a hundred of 64 MiB.
std::size_t TrialSize(std::size_t i, std::mt19937_64& rng) {
    if (i < 17) return i;
    const auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    switch (i % 100) {
    case 99: return std::size_t{64} << 20;
    case 95:
    case 96:
    case 97:
    case 98: return pick(std::size_t{8} << 20, std::size_t{32} << 20);
    default: return i % 100 >= 80 ? pick(std::size_t{64} << 10, std::size_t{4} << 20) : pick(0, std::size_t{64} << 10);
    }
}

// How long a whole run of the driver takes for `size` bytes, from runs measured once (the
// fastest of three at two sizes); it only spreads the moments of the kills over the run,
// nothing is checked against it.
struct RunLength {
    double fixed = 0, perByte = 0;
    std::chrono::microseconds For(std::size_t size) const {
        return std::chrono::microseconds(static_cast<long long>(1e6 * (fixed + perByte * static_cast<double>(size))));
    }
};

RunLength Measure() {
    const auto once = [](std::size_t size) {
        double fastest = 1e9;
        for (int run = 0; run < 3; ++run) {
            ScratchDir dir;
            std::mt19937_64 rng(size);
            const Files files = Lay(dir, kOperations[0]);
            WriteFile(files.source, RandomBytes(size, rng));
            const auto start = std::chrono::steady_clock::now();
            Wait(Start(VEXO_CRASH_DRIVER, kOperations[0], files));
            fastest =
                std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return fastest;
    };
    const double small = once(0);
    const double large = once(std::size_t{2} << 20);
    return {small, std::max(0.0, large - small) / static_cast<double>(std::size_t{2} << 20)};
}

struct Tally {
    std::mutex mutex;
    std::vector<std::string> failures;
    std::map<std::string, int> outcomes;  // "EncryptInPlace killed" etc.
    std::size_t bytes = 0;
};

void RandomTrial(std::size_t i, const RunLength& length, Tally& tally) {
    std::mt19937_64 rng(0xC0FFEEu + i);
    const Operation& op = kOperations[i % 4];
    const std::size_t size = TrialSize(i, rng);
    ScratchDir dir;
    const Files files = Lay(dir, op);
    const std::string old = RandomBytes(size, rng);
    const std::string result = Oracle(old, op.encrypt);
    WriteFile(files.source, old);

    const auto span = length.For(size) * 11 / 10;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long long>(0, span.count())(rng));
    const pid_t pid = Start(VEXO_CRASH_DRIVER, op, files);
    std::string problem;
    int status = -1000;
    if (pid < 0) {
        problem = "the driver did not start";
    } else {
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);  // a child that has finished is a zombie until waited for: no other process
        status = Wait(pid);
        if (status != -SIGKILL && status < 0) problem = "the driver died of signal " + std::to_string(-status);
        if (problem.empty()) problem = Verify(dir, op, files, old, result, status);
    }
    std::lock_guard<std::mutex> lock(tally.mutex);
    tally.outcomes[std::string(op.name) + (status == -SIGKILL ? " killed" : " finished")]++;
    tally.bytes += size;
    if (!problem.empty())
        tally.failures.push_back("trial " + std::to_string(i) + " (" + op.name + ", " + std::to_string(size) +
                                 " bytes, killed after " + std::to_string(delay.count()) + " us): " + problem);
}

TEST(CrashConsistency, KilledAtRandomMoments) {
    const std::size_t trials = LongTests() ? 5000 : 500;
    const RunLength length = Measure();
    Tally tally;
    std::vector<std::thread> workers;
    constexpr std::size_t kWorkers = 2;
    for (std::size_t w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (std::size_t i = w; i < trials; i += kWorkers) RandomTrial(i, length, tally);
        });
    for (auto& t : workers) t.join();

    int killed = 0, finished = 0;
    std::ostringstream summary;
    for (const auto& [what, n] : tally.outcomes) {
        summary << "  " << what << ": " << n << "\n";
        (what.find("killed") != std::string::npos ? killed : finished) += n;
    }
    std::cout << "[ crashes  ] " << trials << " trials, " << killed << " killed, " << finished << " finished, "
              << (tally.bytes >> 20) << " MiB in all\n"
              << summary.str();
    for (const auto& f : tally.failures) ADD_FAILURE() << f;
}

// --- two processes on one file ------------------------------------------------------------------

// Two processes encrypt one small file in place at the same moment, trial after trial: the
// file ends encrypted once for each that answered true (the other fails: it cannot open the
// file that the first holds until after its replacement), and nothing else is left, the
// loser's new file included. 20 trials; VEXO_LONG_TESTS=1 runs 300.
TEST(RacingProcesses, TwoInPlaceJobsOnOneFileLoseNothing) {
    const int trials = LongTests() ? 300 : 20;
    std::mt19937_64 rng(7);
    const std::string old = RandomBytes(100, rng);
    const std::string encrypted[] = {old, Oracle(old, true), Oracle(Oracle(old, true), true)};
    const Operation& op = kOperations[0];
    std::map<int, int> throughs;  // how many answered true -> trials
    for (int trial = 0; trial < trials; ++trial) {
        ScratchDir dir;
        const Files files = Lay(dir, op);
        WriteFile(files.source, old);
        const pid_t first = Start(VEXO_CRASH_DRIVER, op, files);
        const pid_t second = Start(VEXO_CRASH_DRIVER, op, files);
        const int answers[] = {Wait(first), Wait(second)};
        int through = 0;
        for (const int a : answers) {
            ASSERT_TRUE(a == 0 || a == 1 || a == 2) << "trial " << trial << ": the driver ended with " << a;
            through += a == 0;
        }
        ++throughs[through];
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
        ASSERT_EQ(names, std::vector<std::string>{"data.bin"}) << "trial " << trial;
        ASSERT_EQ(ReadFile(files.source) == encrypted[through], true)
            << "trial " << trial << ": " << through << " answered true, but the file is not encrypted that often";
    }
    std::cout << "[ racing   ] " << trials << " trials: " << throughs[2] << " with both through, " << throughs[1]
              << " with one, " << throughs[0] << " with neither\n";
}

// --- every call --------------------------------------------------------------------------------

struct CallCase {
    const char* name;
    Operation op;
    std::size_t size;
};
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class KilledAtEveryCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(KilledAtEveryCall, LeavesOldOrNewAndLosesNothing) {
    const CallCase& c = GetParam();
    std::mt19937_64 rng(c.size);
    const std::string old = RandomBytes(c.size, rng);
    const std::string result = Oracle(old, c.op.encrypt);
    int kills = 0;
    for (std::uint64_t n = 1;; ++n) {
        ScratchDir dir;
        const Files files = Lay(dir, c.op);
        WriteFile(files.source, old);
        const int status =
            Wait(Start(VEXO_CRASH_DRIVER_FAULTY, c.op, files, {"VEXO_KILL_AT_CALL=" + std::to_string(n)}));
        ASSERT_TRUE(status == -SIGKILL || status >= 0) << "call " << n << ": signal " << -status;
        EXPECT_EQ(Verify(dir, c.op, files, old, result, status), "") << "killed at call " << n;
        if (status >= 0) break;  // fewer than n calls: the run finished
        ++kills;
        ASSERT_LT(n, 1000u) << "the driver never finishes";
    }
    std::cout << "[ crashes  ] " << c.name << ": killed at each of its " << kills << " calls\n";
    EXPECT_GT(kills, 5);
}

INSTANTIATE_TEST_SUITE_P(Operations, KilledAtEveryCall,
                         ::testing::Values(CallCase{"EncryptInPlace", kOperations[0], 1000},
                                           CallCase{"DecryptInPlace", kOperations[1], (1u << 21) + 3},
                                           CallCase{"EncryptDeletingSource", kOperations[2], (1u << 21) + 5},
                                           CallCase{"DecryptDeletingSource", kOperations[3], 1001},
                                           CallCase{"EncryptInPlaceEmpty", kOperations[0], 0}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo
