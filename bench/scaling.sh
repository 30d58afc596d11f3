#!/bin/sh
# How the tool's time falls with -j: one large file, and many small files in one call.
#
#   bench/scaling.sh [--tool PATH] [--runs N] [--mib N] [--files N] [--kib N] [--jobs "1 2 4 8 all"]
#
# Makes a random file of N MiB (default 256) and N files of K KiB (default 2,000 of 4 KiB) in a
# temporary folder, then for each -j value (default 1 2 4 8 and "all", the tool's default)
# times `encrypt BIG OUT` and `encrypt --out-dir OUT FILES...`, N runs each (default 3), the -j
# values in turn within each run, and prints per -j the median times and the speed-up over
# -j 1, as a Markdown table. The outputs of every -j are compared with those of -j 1.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
tool=$here/build/native/bin/vexocrypt
runs=3
mib=256
files=2000
kib=4
jobs_list="1 2 4 8 all"
while [ $# -gt 0 ]; do
    case $1 in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --kib) kib=$2; shift 2 ;;
    --jobs) jobs_list=$2; shift 2 ;;
    *) echo "usage: $0 [--tool PATH] [--runs N] [--mib N] [--files N] [--kib N] [--jobs LIST]" >&2; exit 2 ;;
    esac
done
case $tool in /*) ;; *) tool=$(pwd)/$tool ;; esac
[ -e "$tool" ] || { echo "scaling.sh: no tool at $tool" >&2; exit 2; }

run_tool() {
    case $tool in
    *.exe) WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d} wine "$tool" "$@" ;;
    *) "$tool" "$@" ;;
    esac
}
now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
jobs_arg() { [ "$1" = all ] || echo "-j $1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
printf 'sc4l1ng!' >key.bin
head -c $((mib * 1024 * 1024 + 5)) /dev/urandom >big.bin
mkdir small
i=1
while [ "$i" -le "$files" ]; do
    head -c $((kib * 1024)) /dev/urandom >"small/f$i.bin"
    i=$((i + 1))
done

r=1
while [ "$r" -le "$runs" ]; do
    for j in $jobs_list; do
        rm -rf "out-$j" && mkdir "out-$j"
        t0=$(now); run_tool encrypt big.bin "big-$j.bin" --key-file key.bin $(jobs_arg "$j"); t1=$(now)
        run_tool encrypt --out-dir "out-$j" --key-file key.bin -q $(jobs_arg "$j") small/*.bin; t2=$(now)
        echo $(((t1 - t0) / 1000000)) >>"big-$j.times"
        echo $(((t2 - t1) / 1000000)) >>"small-$j.times"
        if [ "$j" != 1 ] && [ -e big-1.bin ]; then
            cmp -s "big-$j.bin" big-1.bin || { echo "scaling.sh: -j $j gave other bytes" >&2; exit 1; }
            diff -r -q "out-$j" out-1 >/dev/null || { echo "scaling.sh: -j $j gave other files" >&2; exit 1; }
        fi
        [ "$j" = 1 ] || rm -f "big-$j.bin"
    done
    r=$((r + 1))
done

b1=$(median <big-1.times)
s1=$(median <small-1.times)
echo "| -j | $mib MiB, ms | speed-up | $files files of $kib KiB, ms | speed-up |"
echo "|----|------------|----------|-------------------------|----------|"
for j in $jobs_list; do
    b=$(median <"big-$j.times")
    s=$(median <"small-$j.times")
    awk -v j="$j" -v b="$b" -v s="$s" -v b1="$b1" -v s1="$s1" \
        'BEGIN { printf "| %s | %.0f | %.2f | %.0f | %.2f |\n", j, b, b1 / b, s, s1 / s }'
done
