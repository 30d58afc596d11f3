// borlndmm.dll on its own, as a Delphi host's ShareMem uses it: loaded from the executable's
// folder without VexoCryptFile.dll (so no other module allocates in it), every export found by
// name and called in its own convention through call_thunk.h, the stack and the callee-saved
// registers checked after each call.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dll_host.h"

namespace vexo::test {
namespace {

struct Borlndmm {
    HMODULE module = nullptr;
    const void* SysGetMem = nullptr;
    const void* SysFreeMem = nullptr;
    const void* SysReallocMem = nullptr;
    const void* SysAllocMem = nullptr;
    const void* SysRegisterExpectedMemoryLeak = nullptr;
    const void* SysUnregisterExpectedMemoryLeak = nullptr;
    const void* HeapAddRef = nullptr;
    const void* HeapRelease = nullptr;
    const void* GetMemory = nullptr;
    const void* FreeMemory = nullptr;
    const void* ReallocMemory = nullptr;
    const void* GetHeapStatus = nullptr;
    const void* GetAllocMemCount = nullptr;
    const void* GetAllocMemSize = nullptr;
    const void* DumpBlocks = nullptr;
};

// Every export by name; the struct's fields in the same order.
struct Export {
    const void* Borlndmm::*field;
    const char* name;
};
const Export kExports[] = {
    {&Borlndmm::SysGetMem, "@Borlndmm@SysGetMem$qqri"},
    {&Borlndmm::SysFreeMem, "@Borlndmm@SysFreeMem$qqrpv"},
    {&Borlndmm::SysReallocMem, "@Borlndmm@SysReallocMem$qqrpvi"},
    {&Borlndmm::SysAllocMem, "@Borlndmm@SysAllocMem$qqri"},
    {&Borlndmm::SysRegisterExpectedMemoryLeak, "@Borlndmm@SysRegisterExpectedMemoryLeak$qqrpi"},
    {&Borlndmm::SysUnregisterExpectedMemoryLeak, "@Borlndmm@SysUnregisterExpectedMemoryLeak$qqrpi"},
    {&Borlndmm::HeapAddRef, "@Borlndmm@HeapAddRef$qqrv"},
    {&Borlndmm::HeapRelease, "@Borlndmm@HeapRelease$qqrv"},
    {&Borlndmm::GetMemory, "GetMemory"},
    {&Borlndmm::FreeMemory, "FreeMemory"},
    {&Borlndmm::ReallocMemory, "ReallocMemory"},
    {&Borlndmm::GetHeapStatus, "GetHeapStatus"},
    {&Borlndmm::GetAllocMemCount, "GetAllocMemCount"},
    {&Borlndmm::GetAllocMemSize, "GetAllocMemSize"},
    {&Borlndmm::DumpBlocks, "DumpBlocks"},
};

const Borlndmm& Mm() {
    static const Borlndmm mm = [] {
        Borlndmm m;
        m.module = LoadLibraryA((ExecutableFolder() + "borlndmm.dll").c_str());
        for (const Export& e : kExports) m.*e.field = Proc(m.module, e.name);
        return m;
    }();
    return mm;
}

void* AsPointer(std::uint32_t word) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word)); }
std::int32_t AsInt(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// The three allocation paths, the two release paths and the two resizing paths, each in its
// own convention. Sizes are Integers; negative ones go through as their 32-bit pattern.
using AllocFn = void* (*)(std::int32_t size);
using FreeFn = std::int32_t (*)(void* block);
using ReallocFn = void* (*)(void* block, std::int32_t size);

void* SysGetMem(std::int32_t size) {
    return AsPointer(HeapCall(CallRegister(Mm().SysGetMem, static_cast<std::uint32_t>(size))));
}
void* SysAllocMem(std::int32_t size) {
    return AsPointer(HeapCall(CallRegister(Mm().SysAllocMem, static_cast<std::uint32_t>(size))));
}
void* GetMemory(std::int32_t size) {
    return AsPointer(HeapCall(CallCdecl(Mm().GetMemory, {static_cast<std::uint32_t>(size)})));
}
std::int32_t SysFreeMem(void* block) { return AsInt(HeapCall(CallRegister(Mm().SysFreeMem, Word(block)))); }
std::int32_t FreeMemory(void* block) { return AsInt(HeapCall(CallCdecl(Mm().FreeMemory, {Word(block)}))); }
void* SysReallocMem(void* block, std::int32_t size) {
    return AsPointer(HeapCall(CallRegister(Mm().SysReallocMem, Word(block), static_cast<std::uint32_t>(size))));
}
void* ReallocMemory(void* block, std::int32_t size) {
    return AsPointer(HeapCall(CallCdecl(Mm().ReallocMemory, {Word(block), static_cast<std::uint32_t>(size)})));
}

std::int32_t AllocMemCount() { return AsInt(HeapCall(CallRegister(Mm().GetAllocMemCount, 0))); }
std::int32_t AllocMemSize() { return AsInt(HeapCall(CallRegister(Mm().GetAllocMemSize, 0))); }

// A Boolean answers in AL; the rest of EAX is not part of the result.
bool RegisterLeak(void* block) { return CallRegister(Mm().SysRegisterExpectedMemoryLeak, Word(block)).al() != 0; }
bool UnregisterLeak(void* block) { return CallRegister(Mm().SysUnregisterExpectedMemoryLeak, Word(block)).al() != 0; }

// THeapStatus: ten Cardinals.
struct HeapStatus {
    std::uint32_t TotalAddrSpace, TotalUncommitted, TotalCommitted, TotalAllocated, TotalFree, FreeSmall, FreeBig,
        Unused, Overhead, HeapErrorCode;
};
static_assert(sizeof(HeapStatus) == 40);

// The record through the hidden result pointer in EAX, into a buffer one word longer than the
// record and filled with a pattern, so that a write past its end shows.
HeapStatus GetHeapStatus() {
    std::array<std::uint32_t, 11> buffer;
    buffer.fill(0xA5A5A5A5u);
    const CallResult r = CallRegister(Mm().GetHeapStatus, Word(buffer.data()));
    EXPECT_TRUE(r.balanced());
    EXPECT_EQ(buffer[10], 0xA5A5A5A5u) << "GetHeapStatus wrote past the record";
    HeapStatus status;
    std::memcpy(&status, buffer.data(), sizeof status);
    return status;
}

class BorlndmmDll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Mm().module, nullptr) << "borlndmm.dll beside the test executable";
        blocks = AllocMemCount();
        bytes = AllocMemSize();
    }
    void TearDown() override {
        EXPECT_EQ(AllocMemCount(), blocks) << "blocks left behind";
        EXPECT_EQ(AllocMemSize(), bytes) << "bytes left behind";
    }
    std::int32_t blocks = 0;
    std::int32_t bytes = 0;
};

TEST_F(BorlndmmDll, ExportsEveryName) {
    for (const Export& e : kExports) EXPECT_NE(Mm().*e.field, nullptr) << e.name;
}

struct AllocCase {
    const char* name;
    AllocFn alloc;
    FreeFn release;
};

// clang-format off
const AllocCase kAllocCases[] = {
    {.name = "SysGetMemThenSysFreeMem", .alloc = SysGetMem, .release = SysFreeMem},
    {.name = "SysAllocMemThenSysFreeMem", .alloc = SysAllocMem, .release = SysFreeMem},
    {.name = "GetMemoryThenFreeMemory", .alloc = GetMemory, .release = FreeMemory},
    {.name = "SysGetMemThenFreeMemory", .alloc = SysGetMem, .release = FreeMemory},
    {.name = "GetMemoryThenSysFreeMem", .alloc = GetMemory, .release = SysFreeMem},
};
// clang-format on

class Alloc : public BorlndmmDll, public ::testing::WithParamInterface<AllocCase> {};

// Two blocks of 100 and 28 bytes: two blocks and 128 bytes more, until both are released.
TEST_P(Alloc, CountsBlocksAndBytesUpAndDown) {
    const AllocCase& c = GetParam();
    auto* a = static_cast<unsigned char*>(c.alloc(100));
    auto* b = static_cast<unsigned char*>(c.alloc(28));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 0x11, 100);  // the whole block is ours to write
    std::memset(b, 0x22, 28);
    EXPECT_EQ(AllocMemCount(), blocks + 2);
    EXPECT_EQ(AllocMemSize(), bytes + 128);
    EXPECT_EQ(c.release(a), 0);
    EXPECT_EQ(AllocMemCount(), blocks + 1);
    EXPECT_EQ(AllocMemSize(), bytes + 28);
    EXPECT_EQ(c.release(b), 0);
}

// No block for a size of 0 or below, and nothing counted; releasing null answers 0.
TEST_P(Alloc, RefusesSizesOfZeroAndBelow) {
    const AllocCase& c = GetParam();
    for (std::int32_t size : {0, -1, INT32_MIN}) EXPECT_EQ(c.alloc(size), nullptr) << size;
    EXPECT_EQ(c.release(nullptr), 0);
    EXPECT_EQ(AllocMemCount(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Paths, Alloc, ::testing::ValuesIn(kAllocCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A block dirtied and released, then the same size asked of SysAllocMem (the heap likely hands
// the same memory back): every byte zero.
TEST_F(BorlndmmDll, SysAllocMemZeroesTheBlock) {
    constexpr std::int32_t kSize = 4096;
    for (int round = 0; round < 4; ++round) {
        void* dirty = SysGetMem(kSize);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xCC, kSize);
        ASSERT_EQ(SysFreeMem(dirty), 0);
        auto* zeroed = static_cast<const unsigned char*>(SysAllocMem(kSize));
        ASSERT_NE(zeroed, nullptr);
        const std::vector<unsigned char> want(kSize, 0);
        EXPECT_EQ(std::memcmp(zeroed, want.data(), kSize), 0) << "round " << round;
        EXPECT_EQ(SysFreeMem(const_cast<unsigned char*>(zeroed)), 0);
    }
}

// Sizes above the largest Integer: no block.
TEST_F(BorlndmmDll, SysAllocMemRefusesSizesPastTheLargestInteger) {
    EXPECT_EQ(AsPointer(HeapCall(CallRegister(Mm().SysAllocMem, 0x80000000u))), nullptr);
    EXPECT_EQ(AsPointer(HeapCall(CallRegister(Mm().SysAllocMem, 0xFFFFFFFFu))), nullptr);
}

struct ReallocCase {
    const char* name;
    ReallocFn realloc;
};

const ReallocCase kReallocCases[] = {
    {.name = "SysReallocMem", .realloc = SysReallocMem},
    {.name = "ReallocMemory", .realloc = ReallocMemory},
};

class Realloc : public BorlndmmDll, public ::testing::WithParamInterface<ReallocCase> {};

// 16 bytes grown to 5000 and shrunk to 8: the content kept as far as it fits, one block all
// along, its size followed.
TEST_P(Realloc, GrowsAndShrinksKeepingTheContent) {
    const ReallocFn realloc = GetParam().realloc;
    auto* p = static_cast<char*>(SysGetMem(16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(realloc(p, 5000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 16), "0123456789abcdef");
    std::memset(p + 16, 'x', 5000 - 16);
    EXPECT_EQ(AllocMemCount(), blocks + 1);
    EXPECT_EQ(AllocMemSize(), bytes + 5000);
    p = static_cast<char*>(realloc(p, 8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 8), "01234567");
    EXPECT_EQ(AllocMemCount(), blocks + 1);
    EXPECT_EQ(AllocMemSize(), bytes + 8);
    EXPECT_EQ(SysFreeMem(p), 0);
}

// A null block is allocated; a size of 0 releases the block and answers null.
TEST_P(Realloc, NullBlockAllocatesAndZeroSizeReleases) {
    const ReallocFn realloc = GetParam().realloc;
    void* p = realloc(nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(AllocMemCount(), blocks + 1);
    EXPECT_EQ(AllocMemSize(), bytes + 40);
    EXPECT_EQ(realloc(p, 0), nullptr);
    EXPECT_EQ(AllocMemCount(), blocks);
    EXPECT_EQ(realloc(nullptr, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, Realloc, ::testing::ValuesIn(kReallocCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The record's sums hold, its allocated total is GetAllocMemSize, and it follows a new block.
TEST_F(BorlndmmDll, HeapStatusAgreesWithTheCounts) {
    void* p = SysGetMem(300);
    ASSERT_NE(p, nullptr);
    const HeapStatus s = GetHeapStatus();
    EXPECT_EQ(s.TotalAllocated, static_cast<std::uint32_t>(AllocMemSize()));
    EXPECT_EQ(s.TotalAllocated, static_cast<std::uint32_t>(bytes + 300));
    EXPECT_EQ(s.TotalAddrSpace, s.TotalUncommitted + s.TotalCommitted);
    EXPECT_EQ(s.TotalCommitted, s.TotalAllocated + s.TotalFree + s.Overhead);
    EXPECT_EQ(s.TotalFree, s.FreeSmall + s.FreeBig + s.Unused);
    EXPECT_EQ(s.HeapErrorCode, 0u);
    EXPECT_EQ(SysFreeMem(p), 0);
    EXPECT_EQ(GetHeapStatus().TotalAllocated, static_cast<std::uint32_t>(bytes));
}

// Registering notes a block (twice makes two notes); unregistering removes one note and
// answers whether there was one; null is never noted.
TEST_F(BorlndmmDll, ExpectedLeaksRegisterAndUnregister) {
    void* p = SysGetMem(8);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(UnregisterLeak(p));
    EXPECT_TRUE(RegisterLeak(p));
    EXPECT_TRUE(RegisterLeak(p));
    EXPECT_TRUE(UnregisterLeak(p));
    EXPECT_TRUE(UnregisterLeak(p));
    EXPECT_FALSE(UnregisterLeak(p));
    EXPECT_FALSE(RegisterLeak(nullptr));
    EXPECT_FALSE(UnregisterLeak(nullptr));
    EXPECT_EQ(SysFreeMem(p), 0);
}

// The procedures without a result: callable in the register convention, any number of times,
// and they leave the counts alone.
TEST_F(BorlndmmDll, ProceduresAreCallable) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(CallRegister(Mm().HeapAddRef, 0).balanced());
    EXPECT_TRUE(CallRegister(Mm().DumpBlocks, 0).balanced());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(CallRegister(Mm().HeapRelease, 0).balanced());
}

// Eight threads each take 200 blocks of 24 bytes through the three allocation paths, then the
// main thread counts; then they release them all. An update lost between threads would show
// in either count.
TEST_F(BorlndmmDll, CountsHoldUnderThreads) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    constexpr std::int32_t kSize = 24;
    const AllocFn allocs[] = {SysGetMem, SysAllocMem, GetMemory};
    const FreeFn releases[] = {SysFreeMem, FreeMemory};
    std::vector<std::vector<void*>> held(kThreads);
    std::vector<int> failures(kThreads, 0);  // GoogleTest's assertions stay on the main thread
    auto run = [&](auto work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { work(t); });
        for (auto& th : threads) th.join();
    };
    run([&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            void* p = allocs[(t + i) % 3](kSize);
            if (p == nullptr) ++failures[t];
            held[t].push_back(p);
        }
    });
    EXPECT_EQ(AllocMemCount(), blocks + kThreads * kPerThread);
    EXPECT_EQ(AllocMemSize(), bytes + kThreads * kPerThread * kSize);
    run([&](int t) {
        for (std::size_t i = 0; i < held[t].size(); ++i) {
            if (releases[(static_cast<std::size_t>(t) + i) % 2](held[t][i]) != 0) ++failures[t];
        }
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace vexo::test
