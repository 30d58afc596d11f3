#!/usr/bin/env bash
# Every test: installs what is missing, builds both presets, runs the native tests and the
# 32-bit Windows tests under Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/install-deps.sh all

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
# A Wine prefix of the build's own, created once before tests run in parallel.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"

cmake --preset native
cmake --build --preset native -j "$jobs"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi

status=0
ctest --preset native || status=1
ctest --preset win32 || status=1
exit $status
