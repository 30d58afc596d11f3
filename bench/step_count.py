# Instructions of one iteration of des_block_count's loop, counted by single-stepping under gdb,
# for the kernel that callgrind cannot count (valgrind runs no AVX-512 code and reports a
# processor without it):
#
#   gdb -batch -x bench/step_count.py --args build/native/bin/des_block_count 10 avx512
#
# It steps from one entry into TDesKernelProbe::EncryptBlock to the next, which is what
# callgrind's difference of two runs divided by their difference in blocks gives, and prints
# the counts of the first iterations: the first is larger (its round sizes RoundKey), the
# others are the figure. It counts the other kernels within a few instructions of callgrind.
# The program needs a kernel name and more blocks than there are iterations.
import gdb

ITERATIONS = 4

gdb.execute("set pagination off")
gdb.execute("break vexo::des::TDesKernelProbe::EncryptBlock")
gdb.execute("run")
entry = gdb.selected_frame().pc()
gdb.execute("delete")
counts = []
for _ in range(ITERATIONS):
    steps = 0
    while True:
        gdb.execute("stepi", to_string=True)
        steps += 1
        if gdb.selected_frame().pc() == entry:
            break
    counts.append(steps)
print("instructions per iteration:", " ".join(str(c) for c in counts))
gdb.execute("kill")
