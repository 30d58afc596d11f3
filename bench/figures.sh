#!/bin/sh
# The README's performance figures in one run, each beside its target, the command that prints
# it and the load it was measured under, as one Markdown table at the end.
#
#   bench/figures.sh [--quick] [--runs N] [--baseline BUILD_DIR] [--native DIR] [--win32 DIR]
#                    [--only LIST]
#
# Each figure comes from the bench script that measures it on its own (compare.sh, dll.sh,
# scaling.sh, memory.sh, and small_work for the small jobs), run as the table's command column
# shows, from the source folder. What each prints scrolls by first, its load lines included
# (bench/common.sh); the table's load column gives the 1-minute load average at its start and
# end, which counts the figure's own work too. The figures (LIST names):
#
#   openssl  -j 1, 256 MiB in /dev/shm: wall time / `openssl enc -des-ecb -nopad`'s   <= 1.0
#   cp       every CPU, 256 MiB in /dev/shm: wall time / `cp`'s of the same file     <= 2.0
#   dll      VexoCryptFile.dll under Wine (CommonEncryptFile, on the caller's thread), 256 MiB,
#            pinned to one CPU: time / OpenSSL's <= 1.3; / the native library's on one thread
#            <= 1.15
#   wine     vexocrypt.exe under Wine, 1 GiB (so that Wine's start-up counts little) and 256 MiB
#            in /dev/shm: -j 1 time / -j 4 time                                        >= 3.5
#   memory   256 MiB in /dev/shm: VmPeak at -j 15 <= 200 MB; peak RSS (VmHWM) at -j 1 and -j 15
#            no higher than the baseline's (without --baseline: 9.5 and 16.2 MiB)
#   batch    2,000 files of 4 KiB in one --out-dir call: -j 1 time / the default -j's, in RAM
#            (/dev/shm) and on disk (the build folder's file system), under taskset for 2, 4
#            and 8 CPUs and on all: >= 0.7 x CPUs, at most 8 (so 8 on 15 CPUs)
#   small    a 200-byte configuration string (GetEncryptCfg) and a 1 KiB file job
#            (CommonEncryptFile, in /dev/shm), each repeated in one process (small_work); with
#            --baseline, run in turn with the baseline's, per-pair ratios <= 1.0, and whether the
#            tool's outputs (a file with a 5-byte tail, a configuration string) are the baseline
#            tool's bytes
#
# Ratios are the scripts' own medians of per-pair ratios of runs taken in turn, times medians.
# --runs N: runs of each (default 5; the short ones, cp and the small jobs, 2N-1). --quick: one
# run of each on small inputs (16 MiB, Wine on 32 MiB, 200 small files), a smoke test whose
# figures mean little; about 15 seconds. The full run takes about 7 minutes on 15 CPUs.
#
# --baseline BUILD_DIR: another build of the tool (its native build folder, or that folder's
# bin/, with vexocrypt and small_work), say of an older checkout built elsewhere, for the small
# jobs, the peak RSS and the outputs. --native DIR and --win32 DIR: the bin/ folders of this
# tree's builds (default build/native/bin and build/win32/bin); without the win32 build or wine
# the Windows figures say "not measured". The Wine prefix is WINEPREFIX, else build/wineprefix
# (made when missing). Linux only; needs openssl and taskset. Exits 1 when a measurement failed
# or the outputs differ from the baseline's.
# shellcheck disable=SC2086,SC2016
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
native=$here/build/native/bin
win32=$here/build/win32/bin
baseline=""
runs=5
quick=0
only="openssl,cp,dll,wine,memory,batch,small"
usage="usage: $0 [--quick] [--runs N] [--baseline BUILD_DIR] [--native DIR] [--win32 DIR] [--only LIST]"
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --win32) win32=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
native=$(absolute "$native")
win32=$(absolute "$win32")
if [ -n "$baseline" ]; then
    baseline=$(absolute "$baseline")
    [ -e "$baseline/vexocrypt" ] || baseline=$baseline/bin
    for f in vexocrypt small_work; do
        [ -e "$baseline/$f" ] || { echo "figures.sh: no $f in the baseline $baseline" >&2; exit 2; }
    done
fi
for f in vexocrypt encrypt_file small_work; do
    [ -e "$native/$f" ] || { echo "figures.sh: no $native/$f (cmake --build --preset native)" >&2; exit 2; }
done
command -v openssl >/dev/null || { echo "figures.sh: openssl not found" >&2; exit 2; }

mib=256
wine_mibs="1024 256"
files=2000
cfg_n=100000
file_n=10000
if [ "$quick" = 1 ]; then
    runs=1
    mib=16
    wine_mibs=32
    files=200
    cfg_n=10000
    file_n=1000
fi
pairs=$((2 * runs - 1))

wants() { case ",$only," in *",$1,"*) true ;; *) false ;; esac; }
have_win32=1
[ -e "$win32/vexocrypt.exe" ] && [ -e "$win32/dll_file_tool.exe" ] && command -v wine >/dev/null || have_win32=0
if [ "$have_win32" = 1 ] && { wants dll || wants wine; }; then
    export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}"
    export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || true
        wineserver -w || true
    fi
fi

work=$(mktemp -d /dev/shm/figures.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
: >"$work/rows"
failed=0
started=$(now)
print_load start

# The arguments that differ from the scripts' defaults, so that the command column is as short
# as what it runs: the tool, the Windows build, the size and the runs. Each is empty or words
# that the commands below split on purpose (the file's shellcheck directive), as they do $pin.
tool_arg=""
[ "$native" = "$here/build/native/bin" ] || tool_arg="--tool $native/vexocrypt"
dirs_arg=""
[ "$native" = "$here/build/native/bin" ] || dirs_arg="--native $native"
[ "$win32" = "$here/build/win32/bin" ] || dirs_arg="$dirs_arg --win32 $win32"
size_arg=""
[ "$mib" = 256 ] || size_arg="--mib $mib"
runs_arg=""
[ "$runs" = 5 ] || runs_arg="--runs $runs"

# The CPUs this run may use, one a line; first_cpus K: the first K of them as taskset -c takes
# them, consecutive numbers as ranges.
cpu_list() {
    awk '/^Cpus_allowed_list:/ { print $2 }' "/proc/$$/status" | tr ',' '\n' |
        awk -F- '{ e = (NF > 1) ? $2 : $1; for (c = $1; c <= e; c++) print c }'
}
first_cpus() {
    cpu_list | head -n "$1" | awk '
        function flush() { out = out sep (s == p ? s : s "-" p); sep = "," }
        NR == 1 { s = p = $1; next }
        $1 == p + 1 { p = $1; next }
        { flush(); s = p = $1 }
        END { flush(); print out }'
}

# shown ARG...: the command as typed in the source folder (env, this tree's and the work
# folder's paths left out, arguments with spaces quoted).
shown() {
    sh_out=""
    for a in "$@"; do
        a=$(printf '%s' "$a" | sed "s|$here/||g; s|$work/||g")
        case $a in *' '* | '') a="\"$a\"" ;; esac
        sh_out="$sh_out${sh_out:+ }$a"
    done
    printf '%s' "$sh_out" | sed 's/^env //'
}
# step NAME CMD...: shows CMD, runs it with its output on the screen and added to NAME.log, and
# fails as CMD does; NAME.cmd keeps the first command shown.
step() {
    st_name=$1
    shift
    [ -e "$work/$st_name.cmd" ] || shown "$@" >"$work/$st_name.cmd"
    echo
    echo "== $(shown "$@")"
    st_t0=$(now)
    { "$@" 2>&1 || echo "exit $?" >"$work/$st_name.failed"; } | tee -a "$work/$st_name.log"
    echo "($((($(now) - st_t0) / 1000000000)) s)"
    if [ -e "$work/$st_name.failed" ]; then
        echo "figures.sh: $(shown "$@") failed ($(cat "$work/$st_name.failed"))"
        failed=1
        return 1
    fi
}
# value NAME PREFIX: the rest of NAME.log's last line that starts with PREFIX.
value() { sed -n "s|^$2||p" "$work/$1.log" | tail -n 1; }
# column NAME J K: field K of the last row "| J |" of the table in NAME.log (scaling.sh's).
column() { grep "^| $2 |" "$work/$1.log" | tail -n 1 | awk -F'|' -v k="$3" '{ gsub(/ /, "", $(k + 1)); print $(k + 1) }'; }
# load_cell NAME: the 1-minute load average at the first start and the last end in NAME.log.
load_cell() {
    lc_start=$(sed -n 's/^load at start: \([^ ]*\) .*/\1/p' "$work/$1.log" | head -n 1)
    lc_end=$(sed -n 's/^load at end: \([^ ]*\) .*/\1/p' "$work/$1.log" | tail -n 1)
    lc_cpus=$(sed -n 's/^load at start: [^,]*, \([0-9]* of [0-9]* CPUs\).*/\1/p' "$work/$1.log" | head -n 1)
    echo "$lc_start to $lc_end, $lc_cpus"
}
# row FIGURE TARGET MEASURED STEP: a line of the table, with STEP's command and load.
row() {
    if [ -n "$4" ] && [ -e "$work/$4.log" ]; then
        printf '%s\t%s\t%s\t`%s`\t%s\n' "$1" "$2" "$3" "$(cat "$work/$4.cmd")" "$(load_cell "$4")" >>"$work/rows"
    else
        printf '%s\t%s\t%s\t-\t-\n' "$1" "$2" "$3" >>"$work/rows"
    fi
}
missing() { row "$1" "$2" "not measured: $3" ""; }
fmt2() { [ -z "$1" ] || awk -v v="$1" 'BEGIN { printf "%.2f", v }'; }
seconds() { awk -v t="$1" 'BEGIN { printf "%.2f s", t / 1000 }'; }

# --- the tool on one core against OpenSSL, and on every core against cp -------------------------
if wants openssl; then
    if step openssl env TMPDIR=/dev/shm "$here/bench/compare.sh" $tool_arg --jobs 1 $size_arg $runs_arg; then
        row "\`-j 1\`, $mib MiB in /dev/shm: time / OpenSSL's" "<= 1.0" \
            "$(fmt2 "$(value openssl 'median ratio tool/openssl: ')") ($(value openssl 'median: '))" openssl
    else missing "\`-j 1\`, $mib MiB: time / OpenSSL's" "<= 1.0" "failed"; fi
fi
if wants cp; then
    if step cp env TMPDIR=/dev/shm "$here/bench/compare.sh" $tool_arg --against cp $size_arg --runs "$pairs"; then
        row "every CPU ($(nproc)), $mib MiB in /dev/shm: time / cp's" "<= 2.0" \
            "$(fmt2 "$(value cp 'median ratio tool/cp: ')") ($(value cp 'median: '))" cp
    else missing "every CPU, $mib MiB: time / cp's" "<= 2.0" "failed"; fi
fi

# --- VexoCryptFile.dll on one CPU, and the Windows tool's -j 4 ----------------------------------
if wants dll; then
    dll_a="VexoCryptFile.dll under Wine, $mib MiB in /dev/shm, one CPU: time / OpenSSL's"
    dll_b="the same: time / the native library's on one thread"
    if [ "$have_win32" = 0 ]; then
        missing "$dll_a" "<= 1.3" "no win32 build or no wine"
        missing "$dll_b" "<= 1.15" "no win32 build or no wine"
    elif step dll env TMPDIR=/dev/shm taskset -c "$(cpu_list | tail -n 1)" "$here/bench/dll.sh" $dirs_arg $size_arg $runs_arg; then
        row "$dll_a" "<= 1.3" "$(fmt2 "$(value dll 'median ratio DLL/openssl: ')") ($(value dll 'median: '))" dll
        row "$dll_b" "<= 1.15" "$(fmt2 "$(value dll 'median ratio DLL/native: ')")" dll
    else
        missing "$dll_a" "<= 1.3" "failed"
        missing "$dll_b" "<= 1.15" "failed"
    fi
fi
if wants wine; then
    for m in $wine_mibs; do
        label="vexocrypt.exe under Wine, $m MiB in /dev/shm: \`-j 1\` time / \`-j 4\` time"
        if [ "$have_win32" = 0 ]; then
            missing "$label" ">= 3.5" "no win32 build or no wine"
        elif step "wine$m" env TMPDIR=/dev/shm "$here/bench/scaling.sh" --tool "$win32/vexocrypt.exe" --mib "$m" --files 0 --jobs "1 4" --runs "$runs"; then
            row "$label" ">= 3.5" \
                "$(column "wine$m" 4 3) ($(seconds "$(column "wine$m" 1 2)") / $(seconds "$(column "wine$m" 4 2)"))" "wine$m"
        else missing "$label" ">= 3.5" "failed"; fi
    done
fi

# --- peak memory ------------------------------------------------------------------------------
if wants memory; then
    printf 'm3m0ry!!' >"$work/key.bin"
    head -c $((mib * 1024 * 1024 + 5)) /dev/urandom >"$work/plain.bin"
    builds="current"
    [ -n "$baseline" ] && builds="current baseline"
    ok=1
    r=1
    while [ "$r" -le "$runs" ]; do
        for b in $builds; do
            bin=$native
            [ "$b" = baseline ] && bin=$baseline
            for j in 1 15; do
                rm -f "$work/out.bin"
                step "memory-$b-$j" "$here/bench/memory.sh" "$bin/vexocrypt" encrypt "$work/plain.bin" "$work/out.bin" \
                    --key-file "$work/key.bin" -j "$j" || ok=0
            done
        done
        r=$((r + 1))
    done
    rm -f "$work/plain.bin" "$work/out.bin"
    peak() { sed -n "s/.*$2 \([0-9.]*\) MB.*/\1/p" "$work/$1.log" | median; }  # peak STEP VmPeak|VmHWM
    if [ "$ok" = 1 ]; then
        row "peak address space (VmPeak), \`-j 15\`, $mib MiB (random, in /dev/shm)" "<= 200 MB" \
            "$(peak memory-current-15 VmPeak) MB" memory-current-15
        for j in 1 15; do
            if [ -n "$baseline" ]; then
                target="<= $(peak "memory-baseline-$j" VmHWM) MB (the baseline's)"
            elif [ "$j" = 1 ]; then
                target="<= 9.96 MB (9.5 MiB)"
            else
                target="<= 16.99 MB (16.2 MiB)"
            fi
            row "peak RSS (VmHWM), \`-j $j\`, the same file" "$target" "$(peak "memory-current-$j" VmHWM) MB" "memory-current-$j"
        done
    else missing "peak memory" "<= 200 MB" "failed"; fi
fi

# --- many small files in one call -------------------------------------------------------------
if wants batch; then
    all=$(nproc)
    for k in 2 4 8 all; do
        [ "$k" = all ] || [ "$k" -lt "$all" ] || continue
        n=$k
        [ "$k" = all ] && n=$all
        target=$(awk -v n="$n" 'BEGIN { t = 0.7 * n; if (t > 8) t = 8; printf "%.1f", t }')
        pin=""
        [ "$k" = all ] || pin="taskset -c $(first_cpus "$k")"
        for place in ram disk; do
            dir=/dev/shm where="in RAM"
            [ "$place" = disk ] && dir=$here/build where="on disk"
            name="batch-$k-$place"
            label="$files files of 4 KiB, one \`--out-dir\` call, $where, $n CPUs: \`-j 1\` time / the default's"
            if step "$name" env TMPDIR="$dir" $pin "$here/bench/scaling.sh" $tool_arg --mib 0 --files "$files" --jobs "1 all" --runs "$runs"; then
                row "$label" ">= $target" "$(column "$name" all 3) ($(column "$name" 1 2) ms / $(column "$name" all 2) ms)" "$name"
            else missing "$label" ">= $target" "failed"; fi
        done
    done
fi

# --- small jobs -------------------------------------------------------------------------------
# small_job NAME WHAT N: small_work WHAT N (N repeats in one process), timed $pairs times, in
# turn with the baseline's when there is one; NAME.times and NAME.base hold the microseconds.
small_job() {
    sj_name=$1 sj_what=$2 sj_n=$3
    : >"$work/$sj_name.times"
    : >"$work/$sj_name.base"
    printf '%s' "TMPDIR=/dev/shm $(shown "$native/small_work") $sj_what $sj_n" >"$work/$sj_name.cmd"
    [ -z "$baseline" ] || printf '%s' ", in turn with $(shown "$baseline/small_work")" >>"$work/$sj_name.cmd"
    echo
    echo "== $(cat "$work/$sj_name.cmd"), $pairs times"
    {
        print_load start
        i=1
        while [ "$i" -le "$pairs" ]; do
            t0=$(now)
            TMPDIR=$work "$native/small_work" "$sj_what" "$sj_n" >/dev/null || return 1
            t1=$(now)
            echo $(((t1 - t0) / 1000)) >>"$work/$sj_name.times"
            if [ -n "$baseline" ]; then
                TMPDIR=$work "$baseline/small_work" "$sj_what" "$sj_n" >/dev/null || return 1
                echo $((($(now) - t1) / 1000)) >>"$work/$sj_name.base"
            fi
            i=$((i + 1))
        done
        print_load end
    } >"$work/$sj_name.log"
    cat "$work/$sj_name.log"
}
each() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f us each", t / n }'; }
if wants small; then
    for job in "cfg:a 200-byte configuration string (GetEncryptCfg):$cfg_n" \
        "file:a 1 KiB file job (CommonEncryptFile, in /dev/shm):$file_n"; do
        what=${job%%:*} rest=${job#*:}
        label=${rest%:*} n=${rest##*:}
        if ! small_job "small-$what" "$what" "$n"; then
            failed=1
            missing "$label" "<= 1.0" "failed"
        elif [ -n "$baseline" ]; then
            paste "$work/small-$what.times" "$work/small-$what.base" | awk '{ printf "%.4f\n", $1 / $2 }' >"$work/small-$what.ratios"
            row "$label: time / the baseline's" "<= 1.0" "$(fmt2 "$(median <"$work/small-$what.ratios")") ($(each \
                "$(median <"$work/small-$what.times")" "$n"), the baseline $(each "$(median <"$work/small-$what.base")" "$n"))" "small-$what"
        else
            row "$label" "no slower than a reference build (--baseline)" "$(each "$(median <"$work/small-$what.times")" "$n")" "small-$what"
        fi
    done
    if [ -n "$baseline" ]; then
        # The same bytes as the baseline's tool: a file with a 5-byte tail (the default -j), and
        # a 200-byte configuration string.
        printf 'b4s3l1n3' >"$work/key.bin"
        head -c $((16 * 1024 * 1024 + 5)) /dev/urandom >"$work/same.bin"
        head -c 200 /dev/urandom >"$work/same.cfg"
        printf '%s' "vexocrypt encrypt and encrypt-cfg of both builds, then cmp" >"$work/same.cmd"
        print_load start >"$work/same.log"
        same=yes
        for b in current baseline; do
            bin=$native
            [ "$b" = baseline ] && bin=$baseline
            "$bin/vexocrypt" encrypt "$work/same.bin" "$work/same-$b.out" --key-file "$work/key.bin" -q &&
                "$bin/vexocrypt" encrypt-cfg --in "$work/same.cfg" --out "$work/same-$b.cfg" --key-file "$work/key.bin" -q ||
                same="no (the $b tool failed)"
        done
        if [ "$same" = yes ]; then
            cmp -s "$work/same-current.out" "$work/same-baseline.out" || same="no (the files differ)"
            cmp -s "$work/same-current.cfg" "$work/same-baseline.cfg" || same="no (the configuration strings differ)"
        fi
        print_load end >>"$work/same.log"
        [ "$same" = yes ] || failed=1
        echo "outputs against the baseline's: $same"
        row "the outputs (16 MiB + 5 bytes; a 200-byte configuration string) against the baseline's" "the same bytes" "$same" same
        rm -f "$work/same.bin" "$work/same.cfg" "$work"/same-*
    fi
fi

echo
print_load end
echo "figures.sh: $((($(now) - started) / 1000000000)) s"
echo
echo "| figure | target | measured | command | load (1-minute average) |"
echo "|--------|--------|----------|---------|-------------------------|"
awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$work/rows"
exit "$failed"
