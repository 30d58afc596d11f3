#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes every target in build/fuzz/bin for the same bounded time, all
# targets at once, then prints the executions of each. Exits non-zero when a target finds a
# failure (its input is kept in build/fuzz/artifacts/) or does not run.
#
#   scripts/fuzz.sh          60 seconds per target (what scripts/test.sh runs)
#   scripts/fuzz.sh 3600     a longer run: the same command with more seconds
#
# Each target starts from its seed corpus (fuzz/corpus/<target>/, never written) and from what
# earlier runs found (build/fuzz/corpus/<target>/, kept between runs). To replay a failure:
# build/fuzz/bin/<target> build/fuzz/artifacts/<target>-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2 ;; esac

scripts/install-deps.sh checks
scripts/configure.sh fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out="$PWD/build/fuzz"
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

targets=()
for exe in "$out"/bin/*_fuzzer; do
  [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $out/bin" >&2
  exit 1
fi

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  # New inputs go to the first corpus folder only.
  "$out/bin/$t" "$out/corpus/$t" "${seeds[@]}" -max_total_time="$seconds" -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" >"$out/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log" | tail -n 1)"
    printf 'fuzz: %-24s %12s executions in %s s\n' "$t" "${runs:-?}" "$seconds"
  else
    status=1
    printf 'fuzz: %-24s FAILED, log %s\n' "$t" "$out/logs/$t.log"
    tail -n 60 "$out/logs/$t.log" >&2
  fi
done
exit $status
