#include "call_thunk.h"

#include <stdexcept>

// VexoCallThunk(CallFrame* frame), cdecl. The frame and the caller's stack pointer are kept in
// two words of its own (the tests call it from one thread), so that all four callee-saved
// registers, EBP included, can carry sentinels through the call.
asm(R"(
    .data
    .balign 4
vexo_thunk_frame:  .long 0
vexo_thunk_esp:    .long 0
vexo_thunk_target: .long 0
    .text
    .globl _VexoCallThunk
_VexoCallThunk:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  20(%esp), %eax             # frame
    movl  %eax, vexo_thunk_frame
    movl  %esp, vexo_thunk_esp
    andl  $-16, %esp
    subl  36(%eax), %esp             # misalign
    movl  %esp, 52(%eax)             # espBefore
    xorl  %ecx, %ecx
1:  cmpl  16(%eax), %ecx             # push[0 .. pushCount-1], in that order
    jae   2f
    pushl 20(%eax,%ecx,4)
    incl  %ecx
    jmp   1b
2:  movl  0(%eax), %ecx
    movl  %ecx, vexo_thunk_target
    movl  8(%eax), %edx
    movl  12(%eax), %ecx
    movl  4(%eax), %eax
    movl  $0xB0B0B0B0, %ebx          # sentinels in the callee-saved registers
    movl  $0x51515151, %esi
    movl  $0xD1D1D1D1, %edi
    movl  $0xEBEBEBEB, %ebp
    call  *vexo_thunk_target
    movl  vexo_thunk_frame, %ecx
    movl  %eax, 40(%ecx)             # resultEax
    movl  %esp, %eax
    subl  52(%ecx), %eax
    movl  %eax, 44(%ecx)             # espDelta
    xorl  %eax, %eax
    cmpl  $0xB0B0B0B0, %ebx
    jne   3f
    cmpl  $0x51515151, %esi
    jne   3f
    cmpl  $0xD1D1D1D1, %edi
    jne   3f
    cmpl  $0xEBEBEBEB, %ebp
    jne   3f
    movl  $1, %eax
3:  movl  %eax, 48(%ecx)             # preserved
    movl  vexo_thunk_esp, %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

namespace vexo::test {

namespace {

CallResult Run(CallFrame& frame) {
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
