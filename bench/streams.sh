#!/bin/sh
# Times the stream forms of the tool against its file form on one large random file.
#
#   bench/streams.sh [--tool PATH] [--runs N] [--mib N] [--jobs N] [--dir DIR]
#
# Makes a random file of N MiB (default 256) in a temporary folder under DIR (default /dev/shm
# when it is there, else the system's temporary folder), checks once that every form gives the
# bytes of the file form, then runs in turn, N times each (default 5):
#
#   file   encrypt FILE OUT              the file form
#   stdin  encrypt - OUT < FILE          a regular file on standard input
#   pipe   cat FILE | encrypt - OUT      a pipe
#
# and prints the median time of each and, as its last two lines, the medians of the per-round
# ratios stdin / file and pipe / file. --jobs N hands -j N to every form (without it, the
# tool's default: every CPU it may use); run it under `taskset -c 0-3`, say, to pin it. The
# machine's load (bench/common.sh) is printed when the script starts and when the timing ends,
# before the medians. With the defaults it takes about 10 seconds on 15 CPUs.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
tool=$here/build/native/bin/vexocrypt
runs=5
mib=256
jobs=""
dir=/tmp
[ -d /dev/shm ] && dir=/dev/shm
while [ $# -gt 0 ]; do
    case $1 in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "usage: $0 [--tool PATH] [--runs N] [--mib N] [--jobs N] [--dir DIR]" >&2; exit 2 ;;
    esac
done
jobs_arg=""
[ -n "$jobs" ] && jobs_arg="-j $jobs"
case $tool in /*) ;; *) tool=$(pwd)/$tool ;; esac
[ -e "$tool" ] || { echo "streams.sh: no tool at $tool" >&2; exit 2; }

print_load start

work=$(mktemp -d "$dir/streams.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
printf 'str3ams!' >key.bin
head -c $((mib * 1024 * 1024 + 5)) /dev/urandom >plain.bin

form() {  # form NAME: one run of the form NAME into out-NAME.bin
    case $1 in
    file) "$tool" encrypt plain.bin out-file.bin --key-file key.bin $jobs_arg ;;
    stdin) "$tool" encrypt - out-stdin.bin --key-file key.bin $jobs_arg <plain.bin ;;
    pipe) cat plain.bin | "$tool" encrypt - out-pipe.bin --key-file key.bin $jobs_arg ;;
    esac
}

for f in file stdin pipe; do form $f; done
for f in stdin pipe; do
    cmp -s "out-$f.bin" out-file.bin || { echo "streams.sh: the $f form gave other bytes" >&2; exit 1; }
done
echo "output checked: the stdin and pipe forms give the file form's bytes"

r=1
while [ "$r" -le "$runs" ]; do
    for f in file stdin pipe; do
        t0=$(now); form $f; t1=$(now)
        echo $(((t1 - t0) / 1000000)) >>"$f.times"
    done
    paste file.times stdin.times | tail -n 1 | awk '{ print $2 / $1 }' >>stdin.ratios
    paste file.times pipe.times | tail -n 1 | awk '{ print $2 / $1 }' >>pipe.ratios
    r=$((r + 1))
done

print_load end
for f in file stdin pipe; do echo "$f: median $(median <"$f.times") ms of $runs"; done
echo "stdin / file: $(median <stdin.ratios)"
echo "pipe / file: $(median <pipe.ratios)"
