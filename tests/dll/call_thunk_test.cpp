// The call thunk itself, against small callees written in assembly whose effect on the
// registers and the stack is known: what it loads, what it reports, and that threads may use
// it at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "call_thunk.h"

// The callees. Sum: EAX + EDX + ECX + its one stack argument, which it removes. Difference: its
// second stack argument minus its first, both removed (stdcall). PopsNothing and PopsTooMuch
// remove 0 and 12 bytes whatever they were given; the Clobbers... ones change one callee-saved
// register (EAX keeps what the thunk loaded); SetsLastError sets the last error to 1234.
asm(R"(
    .text
_ThunkSum:
    addl  %edx, %eax
    addl  %ecx, %eax
    addl  4(%esp), %eax
    ret   $4
_ThunkDifference:
    movl  8(%esp), %eax
    subl  4(%esp), %eax
    ret   $8
_ThunkPopsNothing:
    movl  $7, %eax
    ret
_ThunkPopsTooMuch:
    movl  $7, %eax
    ret   $12
_ThunkClobbersEbx:
    xorl  %ebx, %ebx
    ret
_ThunkClobbersEbp:
    xorl  %ebp, %ebp
    ret
_ThunkSetsLastError:
    pushl $1234
    call  *__imp__SetLastError@4
    ret
    .globl _ThunkSum, _ThunkDifference, _ThunkPopsNothing, _ThunkPopsTooMuch
    .globl _ThunkClobbersEbx, _ThunkClobbersEbp, _ThunkSetsLastError
)");

extern "C" void ThunkSum();
extern "C" void ThunkDifference();
extern "C" void ThunkPopsNothing();
extern "C" void ThunkPopsTooMuch();
extern "C" void ThunkClobbersEbx();
extern "C" void ThunkClobbersEbp();
extern "C" void ThunkSetsLastError();

namespace vexo::test {
namespace {

const void* Address(void (*fn)()) { return reinterpret_cast<const void*>(fn); }

struct ThunkCase {
    const char* name;
    CallResult (*call)();
    std::uint32_t eax;
    std::int32_t espDelta;
    bool preserved;
};

// clang-format off
const ThunkCase kThunkCases[] = {
    {.name = "RegistersAndOneStackArgument",
     .call = [] { return CallRegister(Address(ThunkSum), 1, 20, 300, {4000}); }, .eax = 4321, .espDelta = 0, .preserved = true},
    {.name = "StdcallArgumentsInDeclarationOrder",
     .call = [] { return CallStdcall(Address(ThunkDifference), {10, 3}); }, .eax = 0xFFFFFFF9u, .espDelta = 0, .preserved = true},
    {.name = "CalleeRemovedTooLittle",
     .call = [] { return CallStdcall(Address(ThunkPopsNothing), {1, 2}); }, .eax = 7, .espDelta = -8, .preserved = true},
    {.name = "CalleeRemovedTooMuch",
     .call = [] { return CallStdcall(Address(ThunkPopsTooMuch), {1}); }, .eax = 7, .espDelta = 8, .preserved = true},
    {.name = "CdeclCalleeLeftTheArguments",
     .call = [] { return CallCdecl(Address(ThunkPopsNothing), {1, 2}); }, .eax = 7, .espDelta = 0, .preserved = true},
    {.name = "CdeclCalleeRemovedTheArguments",
     .call = [] { return CallCdecl(Address(ThunkDifference), {10, 3}); }, .eax = 0xFFFFFFF9u, .espDelta = 8, .preserved = true},
    {.name = "CalleeChangedEbx", .call = [] { return CallStdcall(Address(ThunkClobbersEbx), {}); }, .eax = 0,
     .espDelta = 0, .preserved = false},
    {.name = "CalleeChangedEbp", .call = [] { return CallStdcall(Address(ThunkClobbersEbp), {}); }, .eax = 0,
     .espDelta = 0, .preserved = false},
};
// clang-format on

class Thunk : public ::testing::TestWithParam<ThunkCase> {};

TEST_P(Thunk, ReportsWhatTheCalleeDid) {
    const ThunkCase& c = GetParam();
    const CallResult r = c.call();
    EXPECT_EQ(r.eax, c.eax);
    EXPECT_EQ(r.espDelta, c.espDelta);
    EXPECT_EQ(r.preserved, c.preserved);
}

INSTANTIATE_TEST_SUITE_P(Callees, Thunk, ::testing::ValuesIn(kThunkCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ThunkLastError, ReachesTheCalleeAndComesBack) {
    SetLastError(55);
    EXPECT_TRUE(CallStdcall(Address(ThunkPopsNothing), {}).balanced());
    EXPECT_EQ(GetLastError(), 55u);  // the thunk's own calls leave it alone
    EXPECT_TRUE(CallStdcall(Address(ThunkSetsLastError), {}).balanced());
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(ThunkThreads, CallsOverlapFreely) {
    constexpr std::uint32_t kThreads = 8, kCalls = 2000;
    std::vector<std::uint32_t> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&wrong, t] {
            for (std::uint32_t i = 0; i < kCalls; ++i) {
                const CallResult r = CallRegister(Address(ThunkSum), t, i, 1, {1000 * t}, 4 * (i % 4));
                if (!r.balanced() || r.eax != 1001 * t + i + 1) ++wrong[t];
            }
        });
    for (auto& th : threads) th.join();
    for (std::uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
}

}  // namespace
}  // namespace vexo::test
