#!/bin/sh
# Times the command-line tool against OpenSSL (or cp) on one large random file.
#
#   bench/compare.sh [--tool PATH] [--runs N] [--mib N] [--jobs N] [--against openssl|cp]
#
# Makes a random file of N MiB (default 256) in a temporary folder, checks once that the tool's
# encryption equals `openssl enc -des-ecb -nopad` for the whole blocks under the same 8 key bytes
# and that a tail of 5 bytes comes out unchanged, then runs the tool and OpenSSL alternately,
# N times each (default 5), and prints the median times. The last line is the median of the
# per-pair ratios tool time / OpenSSL time. With --against cp the tool is timed against
# `cp` of the same file instead (what reading and writing the file costs at the least), after
# the same check against OpenSSL.
#
# The file lies in a folder of mktemp -d: TMPDIR=/dev/shm keeps it in memory. The machine's load
# (bench/common.sh) is printed when the script starts and when the timing ends, before the medians.
# With the defaults it takes about 20 seconds on 15 CPUs, about 40 with --jobs 1.
#
# --jobs N hands -j N to the tool (without it, the tool's default: every CPU it may use; run it
# under `taskset -c 0,1` to give the whole comparison two CPUs).
#
# PATH defaults to build/native/bin/vexocrypt beside this script's folder; a PATH ending in .exe
# runs under Wine (WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES as in the environment, quiet
# defaults otherwise). The key goes to the tool as --key-file with the raw 8 bytes and to
# OpenSSL as -K with their hex digits; it is printable ASCII so that every code page reads it
# as the same 8 bytes.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
tool=$here/build/native/bin/vexocrypt
runs=5
mib=256
jobs=""
against=openssl
while [ $# -gt 0 ]; do
    case $1 in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --against) against=$2; shift 2 ;;
    *) echo "usage: $0 [--tool PATH] [--runs N] [--mib N] [--jobs N] [--against openssl|cp]" >&2; exit 2 ;;
    esac
done
jobs_arg=""
[ -n "$jobs" ] && jobs_arg="--jobs $jobs"
case $tool in /*) ;; *) tool=$(pwd)/$tool ;; esac
[ -e "$tool" ] || { echo "compare.sh: no tool at $tool" >&2; exit 2; }
command -v openssl >/dev/null || { echo "compare.sh: openssl not found" >&2; exit 2; }

run_tool() {  # run_tool SOURCE DEST
    case $tool in
    *.exe) WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d} \
               wine "$tool" encrypt "$1" "$2" --key-file key.bin $jobs_arg ;;
    *) "$tool" encrypt "$1" "$2" --key-file key.bin $jobs_arg ;;
    esac
}
run_openssl() {  # run_openssl SOURCE DEST
    openssl enc -des-ecb -nopad -provider legacy -provider default -K "$hexkey" -in "$1" -out "$2"
}
run_other() {  # run_other SOURCE DEST: what the tool is timed against
    case $against in
    cp) cp "$1" "$2" ;;
    *) run_openssl "$1" "$2" ;;
    esac
}
print_load start

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

head -c $((mib * 1024 * 1024)) /dev/urandom >plain.bin
head -c 5 /dev/urandom >tail.bin
cat plain.bin tail.bin >plain-tail.bin
# Eight printable ASCII bytes, none of them LF or CR.
LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 8 >key.bin
hexkey=$(od -An -tx1 key.bin | tr -d ' \n')

# Correctness first: the whole blocks as OpenSSL has them, the tail as it was.
run_openssl plain.bin openssl.bin
run_tool plain-tail.bin tool.bin
blocks=$(wc -c <plain.bin)
if ! head -c "$blocks" tool.bin | cmp -s - openssl.bin; then
    echo "compare.sh: the tool's blocks differ from OpenSSL's" >&2
    exit 1
fi
if ! tail -c 5 tool.bin | cmp -s - tail.bin || [ "$(wc -c <tool.bin)" -ne "$(wc -c <plain-tail.bin)" ]; then
    echo "compare.sh: the tool did not keep the 5-byte tail as it was" >&2
    exit 1
fi
echo "output checked: $((blocks / 8)) blocks equal OpenSSL's, the 5-byte tail unchanged"
rm -f tool.bin openssl.bin plain-tail.bin

# Timing, alternately, on the same file.
: >tool.times
: >openssl.times
: >ratios
i=1
while [ "$i" -le "$runs" ]; do
    rm -f tool.bin openssl.bin
    t0=$(now); run_tool plain.bin tool.bin; t1=$(now)
    o0=$(now); run_other plain.bin openssl.bin; o1=$(now)
    t=$(((t1 - t0) / 1000000)); o=$(((o1 - o0) / 1000000))
    echo "$t" >>tool.times
    echo "$o" >>openssl.times
    awk -v t="$t" -v o="$o" 'BEGIN { printf "%.4f\n", t / o }' >>ratios
    echo "run $i: tool $t ms, $against $o ms"
    i=$((i + 1))
done
print_load end
mb=$((mib * 1024 * 1024))
tm=$(median <tool.times)
om=$(median <openssl.times)
awk -v t="$tm" -v o="$om" -v b="$mb" -v a="$against" 'BEGIN {
    printf "median: tool %.0f ms (%.1f MB/s), %s %.0f ms (%.1f MB/s)\n", t, b / t / 1000, a, o, b / o / 1000 }'
echo "median ratio tool/$against: $(median <ratios)"
