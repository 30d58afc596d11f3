#!/usr/bin/env bash
# Encrypts and decrypts the same random files with the native tool and with VexoCryptFile.dll
# under Wine, and checks that both write byte-identical files.
#   scripts/compare-native-dll.sh [NATIVE_BIN_DIR] [WIN32_BIN_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
native="${1:-build/native/bin}"
win32="${2:-build/win32/bin}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key="compare key"
printf '%s' "$key" > "$work/key"
fails=0
winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
for n in 0 1 7 8 9 1000 65541; do
  head -c "$n" /dev/urandom > "$work/p$n"
  "$native/vexocrypt" encrypt "$work/p$n" "$work/n$n" --key-file "$work/key"
  wine "$win32/dll_file_tool.exe" encrypt "$(winpath "$work/p$n")" "$(winpath "$work/w$n")" "$key"
  wine "$win32/dll_file_tool.exe" decrypt "$(winpath "$work/w$n")" "$(winpath "$work/d$n")" "$key"
  if cmp -s "$work/n$n" "$work/w$n" && cmp -s "$work/p$n" "$work/d$n"; then
    echo "length $n: native and DLL identical"
  else
    echo "length $n: native and DLL DIFFER" >&2
    fails=$((fails + 1))
  fi
done
echo "$((7 - fails)) passed, $fails failed"
[ "$fails" -eq 0 ]
