#!/bin/sh
# How the tool's time falls with -j: one large file, and many small files in one call.
#
#   bench/scaling.sh [--tool PATH] [--runs N] [--mib N] [--files N] [--kib N] [--jobs "1 2 4 8 all"]
#
# Makes a random file of N MiB (default 256) and N files of K KiB (default 2,000 of 4 KiB) in a
# folder of mktemp -d (TMPDIR=/dev/shm keeps them in memory, TMPDIR=build on the build folder's
# disk), then for each -j value (default 1 2 4 8 and "all", the tool's default: every CPU it may
# use, so that `taskset -c 0-3` makes it 4) times `encrypt BIG OUT` and
# `encrypt --out-dir OUT FILES...`, N runs each (default 3), the -j values in turn within each
# run, and prints per -j the median times and the speed-up over the first -j of the list (-j 1
# in the default list), as a Markdown table. The outputs of every -j are compared with those of
# the first. --mib 0 leaves out the large file,
# --files 0 the small ones. A PATH ending in .exe runs under Wine (WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES as in the environment, quiet defaults otherwise). The machine's load
# (bench/common.sh) is printed when the script starts and when the timing ends, before the table.
# With the defaults it takes about half a minute on 15 CPUs in /dev/shm.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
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
[ "$mib" -gt 0 ] || [ "$files" -gt 0 ] || { echo "scaling.sh: nothing to time (--mib 0 and --files 0)" >&2; exit 2; }

run_tool() {
    case $tool in
    *.exe) WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d} wine "$tool" "$@" ;;
    *) "$tool" "$@" ;;
    esac
}
jobs_arg() { [ "$1" = all ] || echo "-j $1"; }
# The -j that the others are compared with: the first of the list.
for ref in $jobs_list; do break; done
print_load start

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
printf 'sc4l1ng!' >key.bin
[ "$mib" -eq 0 ] || head -c $((mib * 1024 * 1024 + 5)) /dev/urandom >big.bin
mkdir small
i=1
while [ "$i" -le "$files" ]; do
    head -c $((kib * 1024)) /dev/urandom >"small/f$i.bin"
    i=$((i + 1))
done

r=1
while [ "$r" -le "$runs" ]; do
    for j in $jobs_list; do
        if [ "$mib" -gt 0 ]; then
            t0=$(now); run_tool encrypt big.bin "big-$j.bin" --key-file key.bin $(jobs_arg "$j"); t1=$(now)
            echo $(((t1 - t0) / 1000000)) >>"big-$j.times"
            if [ "$j" != "$ref" ]; then
                cmp -s "big-$j.bin" "big-$ref.bin" || { echo "scaling.sh: -j $j gave other bytes" >&2; exit 1; }
                rm -f "big-$j.bin"
            fi
        fi
        if [ "$files" -gt 0 ]; then
            rm -rf "out-$j" && mkdir "out-$j"
            t0=$(now); run_tool encrypt --out-dir "out-$j" --key-file key.bin -q $(jobs_arg "$j") small/*.bin; t1=$(now)
            echo $(((t1 - t0) / 1000000)) >>"small-$j.times"
            if [ "$j" != "$ref" ]; then
                diff -r -q "out-$j" "out-$ref" >/dev/null || { echo "scaling.sh: -j $j gave other files" >&2; exit 1; }
            fi
        fi
    done
    r=$((r + 1))
done
print_load end

# One table, a pair of columns (median ms, speed-up over the first -j) for each of the two measures.
head="| -j |"
rule="|----|"
[ "$mib" -eq 0 ] || { head="$head $mib MiB, ms | speed-up |"; rule="$rule------------|----------|"; }
[ "$files" -eq 0 ] || { head="$head $files files of $kib KiB, ms | speed-up |"; rule="$rule-------------------------|----------|"; }
echo "$head"
echo "$rule"
for j in $jobs_list; do
    row="| $j |"
    for m in big small; do
        [ -e "$m-$j.times" ] || continue
        t=$(median <"$m-$j.times")
        t1=$(median <"$m-$ref.times")
        row="$row $(awk -v t="$t" -v t1="$t1" 'BEGIN { printf "%.0f | %.2f |", t, t1 / t }')"
    done
    echo "$row"
done
