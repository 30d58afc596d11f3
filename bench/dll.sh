#!/bin/sh
# Times VexoCryptFile.dll under Wine (CommonEncryptFile on the caller's thread, through
# dll_file_tool.exe) against the native library on one thread (encrypt_file) and against
# `openssl enc -des-ecb -nopad`, on one large random file.
#
#   bench/dll.sh [--win32 DIR] [--native DIR] [--runs N] [--mib N] [--cold-wine]
#
# DIR default to build/win32/bin and build/native/bin beside this script's folder. Makes a random
# file of N MiB (default 256) in a folder of mktemp -d (TMPDIR=/dev/shm keeps it in memory),
# checks once that the three outputs are the same bytes, then runs the three in turn, N times
# each (default 5), and prints the median times and, as its last two lines, the medians of the
# per-run ratios DLL / native and DLL / OpenSSL. Pin it to one processor (taskset -c N) to
# compare one core with one core. WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES as in the
# environment, quiet defaults otherwise.
#
# A host process loads the DLL once and calls it for many files, in a Wine that is running; so
# while the timing goes the script keeps a Wine program of its own waiting (cmd.exe on a pipe),
# and each DLL run pays only its process's start. Without it, Wine's server ends 3 s after its
# last program and each run also pays the start of Wine's server and services (about 350 ms on
# Zen 5): --cold-wine times that way. Each run also times an 8-byte job of the DLL right after
# the large one, whose median shows what starting the process in a running Wine costs. The machine's load (bench/common.sh) is printed
# when the script starts and when the timing ends, before the medians. With the defaults it takes
# about a minute.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
win32=$here/build/win32/bin
native=$here/build/native/bin
runs=5
mib=256
cold=false
while [ $# -gt 0 ]; do
    case $1 in
    --win32) win32=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --cold-wine) cold=true; shift ;;
    *) echo "usage: $0 [--win32 DIR] [--native DIR] [--runs N] [--mib N] [--cold-wine]" >&2; exit 2 ;;
    esac
done
for f in "$win32/dll_file_tool.exe" "$win32/VexoCryptFile.dll" "$native/encrypt_file"; do
    [ -e "$f" ] || { echo "dll.sh: no $f" >&2; exit 2; }
done
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}"
print_load start

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

work=$(mktemp -d)
holder=""
# The waiting Wine program ends when its pipe closes.
finish() {
    if [ -n "$holder" ]; then exec 3>&-; wait "$holder" || :; fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM
cd "$work"
head -c $((mib * 1024 * 1024)) /dev/urandom >plain.bin
head -c 8 /dev/urandom >small.bin
if ! $cold; then
    mkfifo hold
    wine cmd.exe <hold >/dev/null 2>&1 &
    holder=$!
    exec 3>hold
fi
# Eight printable ASCII bytes: the DLL takes the key as an argument, the others as bytes.
key=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 8)
printf '%s' "$key" >key.bin
hexkey=$(od -An -tx1 key.bin | tr -d ' \n')

# Without the pipe's end (3): a Wine program started from it could keep the pipe open.
run_dll() { wine "$win32/dll_file_tool.exe" encrypt "$(winpath "$work/plain.bin")" "$(winpath "$work/dll.bin")" "$key" 3>&-; }
run_small() { wine "$win32/dll_file_tool.exe" encrypt "$(winpath "$work/small.bin")" "$(winpath "$work/small.out")" "$key" 3>&-; }
run_native() { "$native/encrypt_file" encrypt "$work/plain.bin" "$work/native.bin" "$work/key.bin"; }  # full paths
run_openssl() { openssl enc -des-ecb -nopad -provider legacy -provider default -K "$hexkey" -in plain.bin -out openssl.bin; }

run_dll && run_native && run_openssl
cmp -s dll.bin native.bin && cmp -s dll.bin openssl.bin || { echo "dll.sh: the outputs differ" >&2; exit 1; }
echo "output checked: the DLL, the native library and OpenSSL wrote the same bytes"

: >dll.times; : >native.times; : >openssl.times; : >small.times; : >vs-native; : >vs-openssl
i=1
while [ "$i" -le "$runs" ]; do
    rm -f dll.bin native.bin openssl.bin small.out
    # The 8-byte job right after the DLL's, so that it finds Wine running either way.
    t0=$(now); run_dll; t1=$(now); run_small; t2=$(now); run_native; t3=$(now); run_openssl; t4=$(now)
    d=$(((t1 - t0) / 1000000)); n=$(((t3 - t2) / 1000000)); o=$(((t4 - t3) / 1000000))
    echo "$d" >>dll.times; echo "$n" >>native.times; echo "$o" >>openssl.times
    echo $(((t2 - t1) / 1000000)) >>small.times
    awk -v d="$d" -v n="$n" 'BEGIN { printf "%.4f\n", d / n }' >>vs-native
    awk -v d="$d" -v o="$o" 'BEGIN { printf "%.4f\n", d / o }' >>vs-openssl
    echo "run $i: DLL $d ms, native $n ms, openssl $o ms"
    i=$((i + 1))
done
print_load end
echo "median: DLL $(median <dll.times) ms, native $(median <native.times) ms, openssl $(median <openssl.times) ms"
echo "median of the DLL's 8-byte job, in a running Wine: $(median <small.times) ms$(if $cold; then echo " (--cold-wine: each DLL run started Wine's server)"; fi)"
echo "median ratio DLL/native: $(median <vs-native)"
echo "median ratio DLL/openssl: $(median <vs-openssl)"
