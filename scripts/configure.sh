#!/usr/bin/env bash
# scripts/configure.sh PRESET [ARG...]: `cmake --preset PRESET ARG...`, afresh (--fresh: a new
# cache, the same folder) when its build folder build/PRESET was made by another generator than
# the presets' Ninja, such as the Makefiles that they chose before; CMake refuses to change a
# folder's generator in place.
set -euo pipefail
cd "$(dirname "$0")/.."
cache="build/$1/CMakeCache.txt"
fresh=()
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: build/$1 was made by another generator; configuring it afresh" >&2
  fresh=(--fresh)
fi
exec cmake --preset "$1" "${fresh[@]}" "${@:2}"
