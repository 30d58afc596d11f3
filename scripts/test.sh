#!/usr/bin/env bash
# Every test: installs what is missing, builds both presets, runs the native tests (the sources'
# format and layers among them) and the 32-bit Windows tests under Wine; then the
# native tests again under AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer
# (the native-asan preset) and under valgrind memcheck, and every fuzz target for 60 seconds.
# The shell examples of the READMEs run too, as a newcomer pastes them into one shell, in a fresh
# copy of the tree where only the demo has run (scripts/readme-examples.sh).
# Exits non-zero on any failure or finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/install-deps.sh all

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
# A Wine prefix of the build's own, created once before tests run in parallel.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"

# A test whose tool is missing fails the configuration here instead of dropping out.
scripts/configure.sh native -DVEXO_REQUIRE_TEST_TOOLS=ON
cmake --build --preset native -j "$jobs"
scripts/configure.sh win32 -DVEXO_REQUIRE_TEST_TOOLS=ON
cmake --build --preset win32 -j "$jobs"
scripts/configure.sh native-asan -DVEXO_REQUIRE_TEST_TOOLS=ON
cmake --build --preset native-asan -j "$jobs"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi

# Valgrind runs every test executable of the native build (build/native/bin/*_test) once, whole,
# several at a time. Executables it leaves out, with the reason:
declare -A valgrind_skip=(
  [crash_test]="its subject runs in child processes, killed with SIGKILL, that valgrind does not follow (they run instrumented in the native-asan run)"
)
# Test cases it leaves out, as a --gtest_filter pattern, because they are too slow under
# valgrind by their nature or cannot work there; the other runs still include them:
declare -A valgrind_filter=(
  # The small walks' steps again, each over a whole large file: over two minutes, in one process.
  [fault_test]="*Large"
  # Encrypts 16 MiB twice to show the progress display: over half a minute each.
  [cli_tool_test]="cli/Progress.*"
  # Some 100 MiB through the block loop with one thread and with several: minutes under valgrind.
  # And the key-wipe check, which reads a destroyed job's bytes, the padding that members copied
  # from other objects included, which memcheck rightly calls undefined (ASan runs it).
  [filecipher_test]="StreamedJob.AnyThreadsAnySizeGiveTheKnownResult:FileJob.KeyTextIsWipedWithTheJob"
  # Thirty-two threads, which valgrind runs one at a time.
  [concurrency_test]="Concurrency.ThirtyTwoThreadsGiveWhatSequentialRunsGive"
  # A 1 GiB file under an address-space limit (RLIMIT_AS) that valgrind manages itself: minutes
  # under valgrind, and the limit means nothing there.
  [large_input_test]="LargeSource.*"
)

# Options for one executable, with the reason:
declare -A valgrind_options=(
  # These replace operator new and delete with malloc and free (the standard allows a program
  # to): valgrind takes the two apart where libstdc++'s own code frees what the program's
  # operator new gave, and calls it a mismatched free.
  [capi_test]="--show-mismatched-frees=no"
  [worker_allocation_test]="--show-mismatched-frees=no"
)

# Runs one test executable under memcheck; any memory error or definite leak is a failure.
memcheck_one() {
  local name="$1" log="build/native/memcheck/$1.log" filter=() options=() start="$SECONDS"
  [ -n "${valgrind_filter[$name]:-}" ] && filter=("--gtest_filter=-${valgrind_filter[$name]}")
  [ -n "${valgrind_options[$name]:-}" ] && read -ra options <<<"${valgrind_options[$name]}"
  if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
      --show-leak-kinds=definite --child-silent-after-fork=yes "${options[@]}" \
      "build/native/bin/$name" "${filter[@]}" >"$log" 2>&1; then
    echo "valgrind: $name: no findings ($((SECONDS - start)) s)"
  else
    echo "valgrind: $name: FAILED (exit $?), log $log"
    grep -E '^==[0-9]+== |^\[  FAILED  \]' "$log" | tail -n 80 || true
    return 1
  fi
}

memcheck() {
  rm -rf build/native/memcheck
  mkdir -p build/native/memcheck
  local exe name running=0 failed=0 count=0
  for exe in build/native/bin/*_test; do
    [ -x "$exe" ] || continue
    name="$(basename "$exe")"
    if [ -n "${valgrind_skip[$name]:-}" ]; then
      echo "valgrind: $name: skipped: ${valgrind_skip[$name]}"
      continue
    fi
    count=$((count + 1))
    memcheck_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  if [ "$count" -eq 0 ]; then
    echo "valgrind: no test executables in build/native/bin" >&2
    return 1
  fi
  return "$failed"
}

# The sanitizer run leaves out (a ctest -E pattern) the one case that is too slow under ASan
# by its nature: five hundred child runs killed at random moments, each several times slower
# instrumented, for some four minutes; its children die before ASan could report, and the
# same operations, killed at every call, still run instrumented in KilledAtEveryCall.
asan_exclude='^CrashConsistency\.KilledAtRandomMoments$'

status=0
ctest --preset native || status=1
scripts/readme-examples.sh || status=1
ctest --preset win32 || status=1
# Files written by VexoCryptFile.dll under Wine and by the native tool are byte-identical.
scripts/compare-native-dll.sh build/native/bin build/win32/bin || status=1
ctest --preset native-asan -E "$asan_exclude" || status=1
memcheck || status=1
scripts/fuzz.sh 60 || status=1
exit $status
