// Calls a function pointer in a calling convention spelled out by hand, not by the compiler:
// registers loaded, arguments pushed in a given order, and afterwards the stack pointer and the
// callee-saved registers checked. A mismatch between the convention the DLL implements and the
// one a host uses shows here, where a call through a compiler-declared pointer would hide it.
// Calls on any number of threads may overlap.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vexo::test {

// Layout shared with the assembly of call_thunk.cpp: keep the offsets in step.
struct CallFrame {
    std::uint32_t target;     // +0   address called
    std::uint32_t eax;        // +4   loaded into EAX before the call
    std::uint32_t edx;        // +8   loaded into EDX
    std::uint32_t ecx;        // +12  loaded into ECX
    std::uint32_t pushCount;  // +16  stack words pushed, 0 to 4
    std::uint32_t push[4];    // +20  pushed in this order: push[0] first (deepest)
    std::uint32_t misalign;   // +36  bytes below a 16-byte boundary where pushing starts
    std::uint32_t resultEax;  // +40  EAX after the call
    std::int32_t espDelta;    // +44  ESP after the call minus ESP before the pushes
    std::uint32_t preserved;  // +48  1 when EBX, ESI, EDI and EBP survived the call
    std::uint32_t espBefore;  // +52  scratch: ESP before the pushes
    std::uint32_t savedEsp;   // +56  scratch: the thunk's own ESP, restored at its end
};
static_assert(sizeof(CallFrame) == 60, "offsets used by the assembly");

extern "C" void VexoCallThunk(CallFrame* frame);

struct CallResult {
    std::uint32_t eax;
    std::int32_t espDelta;  // 0 when the callee removed exactly the arguments it was given
    bool preserved;         // callee-saved registers kept

    std::uint8_t al() const { return static_cast<std::uint8_t>(eax & 0xFF); }
    bool balanced() const { return espDelta == 0 && preserved; }
};

template <class T>
std::uint32_t Word(T* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
inline std::uint32_t Word(std::nullptr_t) { return 0; }
inline std::uint32_t Word(std::uint32_t v) { return v; }

// The standard Windows convention: all arguments on the stack, the last pushed first, removed
// by the callee. `args` in declaration order.
CallResult CallStdcall(const void* target, std::initializer_list<std::uint32_t> args, std::uint32_t misalign = 0);

// The C convention: as CallStdcall, but the caller removes the arguments; espDelta is 0 when
// the callee left them in place.
CallResult CallCdecl(const void* target, std::initializer_list<std::uint32_t> args, std::uint32_t misalign = 0);

// Delphi's register convention: the first three arguments in EAX, EDX, ECX; the rest pushed
// in declaration order (left to right), removed by the callee.
CallResult CallRegister(const void* target, std::uint32_t eax, std::uint32_t edx = 0, std::uint32_t ecx = 0,
                        std::initializer_list<std::uint32_t> stackArgs = {}, std::uint32_t misalign = 0);

}  // namespace vexo::test
