// The threads of a file job allocate nothing: everything a thread writes (its job object, its
// transforms, the round-key storage, its buffer) is made on the caller's thread before the
// threads start. This executable replaces the global operator new and counts every allocation
// made on a thread other than the one that runs the test while a job runs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>

#ifdef _WIN32
#include <malloc.h>
#endif

#include "filecipher/file_des.h"
#include "support/scratch_dir.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::thread::id> gCaller;
std::atomic<long> gElsewhere{0};  // allocations on other threads while gCounting

void* Allocate(std::size_t size, std::size_t alignment) {
    if (gCounting.load() && std::this_thread::get_id() != gCaller.load()) gElsewhere.fetch_add(1);
    if (size == 0) size = 1;
#ifdef _WIN32
    void* p = alignment > alignof(std::max_align_t) ? _aligned_malloc(size, alignment) : std::malloc(size);
#else
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
#endif
    if (!p) throw std::bad_alloc();
    return p;
}

// The replaced operator delete frees what the replaced operator new took from malloc; GCC's
// check of mismatched pairs sees only the free of a pointer that came from operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void Release(void* p, std::size_t alignment) noexcept {
#ifdef _WIN32
    if (alignment > alignof(std::max_align_t)) return _aligned_free(p);
#else
    static_cast<void>(alignment);
#endif
    std::free(p);
}
#pragma GCC diagnostic pop

}  // namespace

void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Release(p, 0); }
void operator delete[](void* p) noexcept { Release(p, 0); }
void operator delete(void* p, std::size_t) noexcept { Release(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { Release(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }

namespace vexo::filecipher {
namespace {

// The threads that asked JobOptions::cancelled, kept without allocating.
struct SeenThreads {
    std::array<std::atomic<std::thread::id>, 16> ids{};
    std::atomic<unsigned> count{0};
    void Note() {
        const auto me = std::this_thread::get_id();
        const unsigned n = count.load();
        for (unsigned i = 0; i < n && i < ids.size(); ++i)
            if (ids[i].load() == me) return;
        const unsigned slot = count.fetch_add(1);
        if (slot < ids.size()) ids[slot].store(me);
    }
};

TEST(WorkerThreads, AllocateNothingDuringAFourThreadJob) {
    test::ScratchDir dir;
    const std::string src = dir.Path("plain.bin"), dst = dir.Path("cipher.bin");
    std::string bytes(std::size_t{16} << 20, '\0');  // slices for all four threads
    std::mt19937 rng(22);
    for (auto& c : bytes) c = static_cast<char>(rng());
    test::WriteFile(src, bytes);

    for (const CipherMode mode : {CipherMode::Encrypt, CipherMode::Decrypt}) {
        SeenThreads seen;
        JobOptions options;
        options.threads = 4;
        options.cancelled = [&seen] {
            seen.Note();
            return false;
        };
        gCaller = std::this_thread::get_id();
        gElsewhere = 0;
        gCounting = true;
        const FilePlan plan = PlanFileJob(src, dst, SourceAfter::Kept);
        const bool ok = mode == CipherMode::Encrypt ? EncryptFileTo(plan, "worker key", nullptr, options)
                                                    : DecryptFileTo(plan, "worker key", nullptr, options);
        gCounting = false;
        ASSERT_TRUE(ok) << "mode " << static_cast<int>(mode);
        EXPECT_GE(seen.count.load(), 2u) << "mode " << static_cast<int>(mode) << ": the job ran on one thread only";
        EXPECT_EQ(gElsewhere.load(), 0) << "mode " << static_cast<int>(mode)
                                        << ": allocations on the job's own threads";
    }
}

}  // namespace
}  // namespace vexo::filecipher
