#include "call_thunk.h"

#include <windows.h>

#include <stdexcept>

// VexoCallThunk(CallFrame* frame), cdecl. All four callee-saved registers, EBP included, carry
// sentinels through the call, and EAX, ECX and EDX carry arguments into it, so no register can
// keep the frame: afterwards the thunk finds it in the TLS slot vexo_thunk_slot, where Run puts
// it, so that any number of threads may call at once. The last error the callee left is kept
// across that look-up (TlsGetValue clears it). 64 bytes left free between the saved registers
// and the arguments keep the look-up's pushes off the former even when the callee removed up
// to 64 bytes too many.
asm(R"(
    .data
    .balign 4
    .globl _vexo_thunk_slot
_vexo_thunk_slot: .long -1
    .text
    .globl _VexoCallThunk
_VexoCallThunk:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  20(%esp), %eax             # frame
    movl  %esp, 56(%eax)             # savedEsp
    subl  $64, %esp
    andl  $-16, %esp
    subl  36(%eax), %esp             # misalign
    movl  %esp, 52(%eax)             # espBefore
    xorl  %ecx, %ecx
1:  cmpl  16(%eax), %ecx             # push[0 .. pushCount-1], in that order
    jae   2f
    pushl 20(%eax,%ecx,4)
    incl  %ecx
    jmp   1b
2:  pushl $3f                        # the return address, as a call pushes it
    pushl 0(%eax)                    # the target, entered by the ret below
    movl  8(%eax), %edx
    movl  12(%eax), %ecx
    movl  4(%eax), %eax
    movl  $0xB0B0B0B0, %ebx          # sentinels in the callee-saved registers
    movl  $0x51515151, %esi
    movl  $0xD1D1D1D1, %edi
    movl  $0xEBEBEBEB, %ebp
    ret
3:  pushl %eax                       # resultEax, until the frame is found
    call  *__imp__GetLastError@0
    pushl %eax
    pushl _vexo_thunk_slot
    call  *__imp__TlsGetValue@4      # the frame; EBX, ESI, EDI and EBP kept
    xchgl %eax, (%esp)
    pushl %eax
    call  *__imp__SetLastError@4     # the callee's last error again
    popl  %ecx                       # frame
    popl  %eax
    movl  %eax, 40(%ecx)             # resultEax
    movl  %esp, %eax
    subl  52(%ecx), %eax
    movl  %eax, 44(%ecx)             # espDelta
    xorl  %eax, %eax
    cmpl  $0xB0B0B0B0, %ebx
    jne   4f
    cmpl  $0x51515151, %esi
    jne   4f
    cmpl  $0xD1D1D1D1, %edi
    jne   4f
    cmpl  $0xEBEBEBEB, %ebp
    jne   4f
    movl  $1, %eax
4:  movl  %eax, 48(%ecx)             # preserved
    movl  56(%ecx), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

extern "C" DWORD vexo_thunk_slot;

namespace vexo::test {

namespace {

CallResult Run(CallFrame& frame) {
    static const DWORD slot = [] {
        const DWORD index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES) throw std::runtime_error("TlsAlloc");
        vexo_thunk_slot = index;
        return index;
    }();
    // The caller's last error reaches the callee unchanged.
    const DWORD error = GetLastError();
    TlsSetValue(slot, &frame);
    SetLastError(error);
    VexoCallThunk(&frame);
    return {frame.resultEax, frame.espDelta, frame.preserved == 1};
}

void CheckMisalign(std::uint32_t misalign) {
    if (misalign % 4 != 0 || misalign > 12) throw std::invalid_argument("misalign: 0, 4, 8 or 12");
}

}  // namespace

CallResult CallStdcall(const void* target, std::initializer_list<std::uint32_t> args, std::uint32_t misalign) {
    if (args.size() > 4) throw std::invalid_argument("at most four stack arguments");
    CheckMisalign(misalign);
    CallFrame frame{};
    frame.target = Word(target);
    frame.pushCount = static_cast<std::uint32_t>(args.size());
    std::size_t i = args.size();
    for (std::uint32_t a : args) frame.push[--i] = a;  // the last argument is pushed first
    frame.misalign = misalign;
    return Run(frame);
}

CallResult CallCdecl(const void* target, std::initializer_list<std::uint32_t> args, std::uint32_t misalign) {
    CallResult r = CallStdcall(target, args, misalign);
    r.espDelta += static_cast<std::int32_t>(4 * args.size());  // the arguments, still pushed
    return r;
}

CallResult CallRegister(const void* target, std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
                        std::initializer_list<std::uint32_t> stackArgs, std::uint32_t misalign) {
    if (stackArgs.size() > 4) throw std::invalid_argument("at most four stack arguments");
    CheckMisalign(misalign);
    CallFrame frame{};
    frame.target = Word(target);
    frame.eax = eax;
    frame.edx = edx;
    frame.ecx = ecx;
    frame.pushCount = static_cast<std::uint32_t>(stackArgs.size());
    std::size_t i = 0;
    for (std::uint32_t a : stackArgs) frame.push[i++] = a;  // left to right, as Delphi pushes
    frame.misalign = misalign;
    return Run(frame);
}

}  // namespace vexo::test
