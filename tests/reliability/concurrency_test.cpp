// Concurrency: many threads running file operations on files of their own and configuration-
// string operations in memory at once give what the same calls give one after another; two
// jobs on one file at once never lose its content. Natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/crypt_unit.h"
#include "platform/platform.h"
#include "reliability/known_files.h"
#include "support/scratch_dir.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Lets `count` threads go on together, each round anew.
class Barrier {
public:
    explicit Barrier(int count) : count_(count) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const int round = round_;
        if (++waiting_ == count_) {
            waiting_ = 0;
            ++round_;
            all_.notify_all();
            return;
        }
        all_.wait(lock, [&] { return round_ != round; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int count_, waiting_ = 0, round_ = 0;
};

std::vector<std::string> FileNames(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What one thread does, and what it saw: its file operations on files of its own, checked
// against the known cipher text, and its configuration strings.
struct Work {
    std::string folder;  // its own
    test::KnownFile file;
    std::string config, key;
    std::string encrypted, decrypted;  // of the configuration string, last round
    std::vector<std::string> problems;
};

void DoWork(Work& w, int rounds) {
    const std::string s = (fs::path(w.folder) / "plain.bin").string();
    const std::string c = (fs::path(w.folder) / "cipher.bin").string();
    const char* key = test::kKnownKey.c_str();
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok) w.problems.push_back(what);
    };
    for (int r = 0; r < rounds; ++r) {
        WriteFile(s, w.file.plain);
        expect(CommonEncryptFile(s.c_str(), c.c_str(), key, false), "encrypt to another file");
        expect(ReadFile(c) == w.file.cipher, "the cipher file");
        expect(CommonDecryptFile(c.c_str(), c.c_str(), key, true), "decrypt in place");
        expect(ReadFile(c) == w.file.plain, "the file decrypted in place");
        expect(CommonEncryptFile(s.c_str(), s.c_str(), key, true), "encrypt in place");
        expect(ReadFile(s) == w.file.cipher, "the file encrypted in place");
        expect(CommonDecryptFile(s.c_str(), c.c_str(), key, true), "decrypt deleting the source");
        expect(!test::Exists(s) && ReadFile(c) == w.file.plain, "the source deleted, the result complete");
        fs::remove(c);

        std::string out, message;
        expect(GetEncryptCfg(w.config, w.key, out, message), "GetEncryptCfg");
        std::string back;
        expect(GetDecryptCfg(out, w.key, back, message) == 1, "GetDecryptCfg");
        expect(back == w.config, "the configuration string back");
        w.encrypted = out;
        w.decrypted = back;
    }
}

TEST(Concurrency, ThirtyTwoThreadsGiveWhatSequentialRunsGive) {
    constexpr int kThreads = 32, kRounds = 4;
    ScratchDir dir;
    std::vector<Work> parallel(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        Work& w = parallel[static_cast<std::size_t>(i)];
        w.folder = dir.Path("t" + std::to_string(i));
        fs::create_directory(w.folder);
        w.file = test::MakeKnownFile(static_cast<std::size_t>(i) * 997 + 3);
        w.config = "config string " + std::to_string(i) + std::string(static_cast<std::size_t>(i), '\0') + "end";
        w.key = "key" + std::to_string(i);
    }
    std::vector<Work> sequential = parallel;
    for (auto& w : sequential) DoWork(w, 1);

    Barrier start(kThreads);
    std::vector<std::thread> threads;
    for (auto& w : parallel)
        threads.emplace_back([&start, &w] {
            start.Wait();
            DoWork(w, kRounds);
        });
    for (auto& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        const Work& p = parallel[static_cast<std::size_t>(i)];
        const Work& q = sequential[static_cast<std::size_t>(i)];
        EXPECT_TRUE(q.problems.empty()) << "thread " << i << " alone: " << q.problems.front();
        for (const auto& problem : p.problems) ADD_FAILURE() << "thread " << i << ": " << problem;
        EXPECT_EQ(test::ToHex(p.encrypted), test::ToHex(q.encrypted)) << "thread " << i;
        EXPECT_EQ(p.decrypted, q.decrypted) << "thread " << i;
        EXPECT_TRUE(fs::is_empty(p.folder)) << "thread " << i << " left files behind";
    }
}

// One job holds the file open as a running job does (no sharing); the other, on another
// thread, fails cleanly: it raises when it cannot open its source, and answers false (in use)
// when it cannot replace its destination; the files keep their content, nothing else remains.
TEST(Concurrency, FileHeldOpenByOneJobFailsTheOther) {
    struct Case {
        const char* name;
        bool holdDestination;  // else the source
        bool inPlace;
    };
    // clang-format off
    const Case cases[] = {
        {"SourceHeldInPlace", false, true},
        {"SourceHeldSeparate", false, false},
        {"DestinationHeld", true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDir dir;
        const test::KnownFile known = test::MakeKnownFile(4099);
        const std::string s = dir.Path("a.bin");
        const std::string d = c.inPlace ? s : dir.Path("b.bin");
        WriteFile(s, known.plain);
        if (c.holdDestination) WriteFile(d, "an older destination");
        const std::vector<std::string> before = FileNames(dir);

        auto held = platform::File::Open(c.holdDestination ? d : s, platform::OpenMode::ReadOnly);
        bool raised = false, answered = true;
        filecipher::FileReport report;
        std::thread other([&] {
            try {
                answered = CommonEncryptFile(s.c_str(), d.c_str(), test::kKnownKey.c_str(), true, &report);
            } catch (const platform::PlatformError&) {
                raised = true;
            }
        });
        other.join();
        held.Close();

        if (c.holdDestination) {
            EXPECT_FALSE(answered) << c.name;
            ASSERT_TRUE(report.failure) << c.name;
            EXPECT_EQ(report.failure->problem, filecipher::FileProblem::NotReplaced) << c.name;
            EXPECT_EQ(report.failure->code, platform::ErrorCodeOf(platform::Condition::InUse)) << c.name;
        } else {
            EXPECT_TRUE(raised) << c.name;
        }
        EXPECT_EQ(ReadFile(s), known.plain) << c.name;
        if (c.holdDestination) {
            EXPECT_EQ(ReadFile(d), "an older destination") << c.name;
        }
        EXPECT_EQ(FileNames(dir), before) << c.name;
    }
}

// Two threads encrypt one file in place at the same moment, round after round. Whatever the
// interleaving, the file holds its content encrypted once for each call that answered true
// (the calls that overlap fail), and no temporary file remains.
TEST(Concurrency, TwoInPlaceJobsRacingOnOneFileLoseNothing) {
    constexpr int kRounds = 200;
    const test::KnownFile once = test::MakeKnownFile(20000);
    ScratchDir dir;
    const std::string s = dir.Path("shared.bin");
    // Encrypting the known cipher text again: run once, alone, as the reference.
    WriteFile(s, once.cipher);
    ASSERT_TRUE(CommonEncryptFile(s.c_str(), s.c_str(), test::kKnownKey.c_str(), true));
    const std::string encryptedTwice = ReadFile(s);
    ASSERT_NE(encryptedTwice, once.cipher);

    Barrier start(2);
    int counts[3] = {0, 0, 0};  // rounds in which 0, 1 or 2 calls answered true
    for (int round = 0; round < kRounds; ++round) {
        WriteFile(s, once.plain);
        std::atomic<int> succeeded{0};
        std::string outcomes[2];
        const auto job = [&](std::string& outcome) {
            start.Wait();
            try {
                filecipher::FileReport report;
                const bool ok = CommonEncryptFile(s.c_str(), s.c_str(), test::kKnownKey.c_str(), true, &report);
                if (ok) ++succeeded;
                outcome = ok ? "true" : "false";
                if (report.failure)
                    outcome += " (problem " + std::to_string(static_cast<int>(report.failure->problem)) + ", code " +
                               std::to_string(report.failure->code) + ", " + report.failure->path + ")";
            } catch (const platform::PlatformError& e) {
                outcome = e.what();
            }
        };
        std::thread a(job, std::ref(outcomes[0])), b(job, std::ref(outcomes[1]));
        a.join();
        b.join();
        const std::string now = ReadFile(s);
        const std::string expected[] = {once.plain, once.cipher, encryptedTwice};
        ++counts[succeeded.load()];
        ASSERT_EQ(now, expected[succeeded.load()])
            << "round " << round << ": " << succeeded.load() << " calls answered true, the file holds "
            << (now == once.plain       ? "its old content"
                : now == once.cipher    ? "the content encrypted once"
                : now == encryptedTwice ? "the content encrypted twice"
                                        : std::to_string(now.size()) + " other bytes");
        ASSERT_EQ(FileNames(dir), std::vector<std::string>{"shared.bin"})
            << "round " << round << ": " << succeeded.load() << " calls answered true, " << outcomes[0] << ", "
            << outcomes[1];
    }
    std::cout << "[ racing   ] " << kRounds << " rounds: " << counts[1] << " with one call through, " << counts[2]
              << " with both one after the other, " << counts[0] << " with neither\n";
}

}  // namespace
}  // namespace vexo
