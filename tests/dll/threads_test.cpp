// Eight host threads calling all four exports at once, round after round, each on files of its
// own: every answer is the one a single thread gets (the known answers of dll_test_util.h), and
// threads that have ended leave nothing behind in the process (process_resources.h).
//
// The threads collect what they saw and the main thread reports it: GoogleTest's assertions
// are not safe on other threads in this build.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dll_test_util.h"
#include "process_resources.h"
#include "support/scratch_dir.h"

namespace vexo::test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;

// What one thread does with its files `plain` and `cipher` and the host strings `source` and
// `key` (kPlain and kFileKey): `rounds` times each export once, each answer checked. The file
// decryption runs in place with DeleteSource, so that the DLL's registry of sources being
// replaced is used by all threads at once.
std::vector<std::string> Work(const std::string& plain, const std::string& cipher, AnsiString source, AnsiString key,
                              int rounds) {
    std::vector<std::string> problems;
    const auto check = [&](bool ok, int round, const char* what) {
        if (!ok) problems.push_back("round " + std::to_string(round) + ": " + what);
    };
    for (int round = 0; round < rounds; ++round) {
        const CallResult enc = CommonEncryptFile(plain.c_str(), cipher.c_str(), kFileKey, 0);
        check(enc.balanced() && enc.al() == 1, round, "CommonEncryptFile answered false or unbalanced");
        check(ReadFile(cipher) == kCipher, round, "CommonEncryptFile wrote other bytes");
        const CallResult dec = CommonDecryptFile(cipher.c_str(), cipher.c_str(), kFileKey, 1);
        check(dec.balanced() && dec.al() == 1, round, "CommonDecryptFile answered false or unbalanced");
        check(ReadFile(cipher) == kPlain, round, "CommonDecryptFile wrote other bytes");

        AnsiString encrypted = nullptr, decrypted = nullptr, message = nullptr;
        const CallResult encCfg = GetEncryptCfg(source, key, &encrypted, &message);
        check(encCfg.balanced() && encCfg.al() == 1, round, "GetEncryptCfg answered false or unbalanced");
        check(Bytes(encrypted) == kEncryptedPlain, round, "GetEncryptCfg gave another string");
        const CallResult decCfg = GetDecryptCfg(encrypted, key, &decrypted, &message);
        check(decCfg.balanced() && decCfg.eax == 1, round, "GetDecryptCfg did not answer 1 or unbalanced");
        check(Bytes(decrypted) == kPlain, round, "GetDecryptCfg gave another string");
        check(message == nullptr, round, "a message was set");
        for (AnsiString* v : {&encrypted, &decrypted, &message}) Release(*v);
    }
    return problems;
}

class Threads : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        source_ = NewString(kPlain);
        key_ = NewString(kFileKey);
        for (int i = 0; i < kThreads; ++i) {
            plain_.push_back(dir.Path("plain" + std::to_string(i) + ".bin"));
            cipher_.push_back(dir.Path("cipher" + std::to_string(i) + ".bin"));
            WriteFile(plain_.back(), kPlain);
        }
    }
    void TearDown() override {
        Release(source_);
        Release(key_);
    }

    // kThreads threads, let go together, each doing Work on its own files; their problems.
    std::vector<std::vector<std::string>> RunAtOnce(int rounds) {
        std::vector<std::vector<std::string>> problems(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                problems[static_cast<std::size_t>(i)] = Work(
                    plain_[static_cast<std::size_t>(i)], cipher_[static_cast<std::size_t>(i)], source_, key_, rounds);
            });
        for (auto& t : threads) t.join();
        return problems;
    }

    ScratchDir dir;
    std::vector<std::string> plain_, cipher_;
    AnsiString source_ = nullptr, key_ = nullptr;
};

TEST_F(Threads, EightAtOnceGiveTheAnswersOfOne) {
    const std::vector<std::string> alone = Work(plain_[0], cipher_[0], source_, key_, kRounds);
    ASSERT_TRUE(alone.empty()) << "one thread alone: " << alone.front();
    const auto problems = RunAtOnce(kRounds);
    for (int i = 0; i < kThreads; ++i)
        for (const std::string& p : problems[static_cast<std::size_t>(i)]) ADD_FAILURE() << "thread " << i << ", " << p;
}

// Sets of threads, one after the other: when they have ended, the process holds what it held
// before. A leak of one of anything per thread would add kThreads * kSets, and the TLS index
// must not move at all. The heaps and handles are allowed a little below that: under Wine a
// critical section of the system's own that first meets contention gets its semaphore and
// debug block then, so a few appear once, at random, in a run with threads.
TEST_F(Threads, ThreadsThatEndedLeaveNothingBehind) {
    constexpr int kSets = 8, kRoundsPerSet = 2;
    constexpr std::int64_t kBelowOnePerThread = kThreads * kSets / 4;
    RunAtOnce(kRoundsPerSet);  // what threads make once
    const ProcessResources before = CountProcessResources();
    const std::int32_t liveBlocks = LiveBlocks();
    for (int set = 0; set < kSets; ++set)
        for (const auto& p : RunAtOnce(kRoundsPerSet)) EXPECT_TRUE(p.empty()) << "set " << set << ", " << p.front();
    const ProcessResources after = CountProcessResources();
    const std::string counts =
        "before: " + ::testing::PrintToString(before) + "; after: " + ::testing::PrintToString(after);
    EXPECT_EQ(after.nextTlsIndex, before.nextTlsIndex) << counts;
    EXPECT_LT(after.processHeapBlocks - before.processHeapBlocks, kBelowOnePerThread) << counts;
    EXPECT_LT(after.crtHeapBlocks - before.crtHeapBlocks, kBelowOnePerThread) << counts;
    EXPECT_LT(after.handles - before.handles, kBelowOnePerThread) << counts;
    EXPECT_EQ(LiveBlocks(), liveBlocks);
}

}  // namespace
}  // namespace vexo::test
