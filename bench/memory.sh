#!/bin/sh
# The peak address space (VmPeak) and peak resident memory (VmHWM) of one command, on Linux:
#
#   bench/memory.sh COMMAND [ARG ...]
#
# Runs the command in the background and reads its /proc/PID/status every few milliseconds until
# it ends; both figures are high-water marks, so the last reading is the peak up to a few
# milliseconds before the end. Prints "VmPeak N MB, VmHWM N MB" (MB of 10^6 bytes) and exits with
# the command's status; the machine's load (bench/common.sh) comes before and after. It takes as
# long as the command. Example, every processor on a 256 MiB file:
#
#   bench/memory.sh build/native/bin/vexocrypt encrypt big.bin out.bin --key-file key.bin -j 15
set -eu
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG ...]" >&2; exit 2; }
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
print_load start
"$@" &
pid=$!
peak=0
hwm=0
while kill -0 "$pid" 2>/dev/null; do
    if status=$(cat "/proc/$pid/status" 2>/dev/null); then
        p=$(printf '%s\n' "$status" | awk '/^VmPeak:/ { print $2 }')
        h=$(printf '%s\n' "$status" | awk '/^VmHWM:/ { print $2 }')
        [ -n "$p" ] && [ "$p" -gt "$peak" ] && peak=$p
        [ -n "$h" ] && [ "$h" -gt "$hwm" ] && hwm=$h
    fi
    sleep 0.005
done
rc=0
wait "$pid" || rc=$?
print_load end
awk -v p="$peak" -v h="$hwm" 'BEGIN { printf "VmPeak %.1f MB, VmHWM %.1f MB\n", p * 1024 / 1e6, h * 1024 / 1e6 }'
exit "$rc"
