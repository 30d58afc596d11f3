#!/bin/sh
# check_dll_exports.sh OBJDUMP NM HEADER DEF DLL IMPORT_LIB...
# Checks vexocrypt.dll against include/vexocrypt.h:
#   - vexocrypt.def lists exactly the header's VEXO_API functions;
#   - the DLL's export directory is named vexocrypt.dll and exports exactly those names,
#     undecorated, nothing of the C++ core or of the C++ run time;
#   - it imports Windows system DLLs only (no borlndmm.dll, no libstdc++ or libgcc DLL);
#   - each import library (libvexocrypt.dll.a, vexocrypt.lib) has, for each function, the
#     cdecl symbol _NAME and its import slot __imp__NAME, both naming vexocrypt.dll.
set -u
export LC_ALL=C
objdump=$1 nm=$2 header=$3 def=$4 dll=$5
shift 5
status=0
fail() { echo "FAIL: $*"; status=1; }
. "$(dirname "$0")/../dll/pe_tables.sh"
for f in "$header" "$def" "$dll" "$@"; do
  [ -f "$f" ] || { echo "FAIL: $f missing"; exit 1; }
done

want=$(sed -n 's/^VEXO_API .*[ *]\(vexo_[a-z0-9_]*\)(.*/\1/p' "$header" | sort)
[ "$(echo "$want" | wc -l)" -ge 18 ] || fail "only $(echo "$want" | wc -l) functions found in $header"

got=$(awk '/^EXPORTS/ { on = 1; next } on && $1 !~ /^;/ && NF { print $1 }' "$def" | sort)
[ "$got" = "$want" ] || fail "vexocrypt.def lists:
$got
the header declares:
$want"

[ "$(dir_name "$dll")" = "vexocrypt.dll" ] || fail "export directory name is '$(dir_name "$dll")'"
got=$(exports "$dll" "$(ordinal_base "$dll")" | awk '{ print $2 }' | sort)
[ "$got" = "$want" ] || fail "vexocrypt.dll exports:
$got
want:
$want"
check_system_imports "$dll" ""

for lib in "$@"; do
  symbols=$("$nm" "$lib" 2>/dev/null)
  for name in $want; do
    echo "$symbols" | grep -q " T _$name\$" || fail "$(basename "$lib") has no _$name"
    echo "$symbols" | grep -q " I __imp__$name\$" || fail "$(basename "$lib") has no __imp__$name"
  done
  "$objdump" -s -j .idata\$7 "$lib" 2>/dev/null | grep -q 'vexocrypt.dll' ||
    strings "$lib" | grep -qx 'vexocrypt.dll' || fail "$(basename "$lib") does not name vexocrypt.dll"
done

[ $status -eq 0 ] && echo "vexocrypt.dll exports the $(echo "$want" | wc -l) functions of the header by name, imports system DLLs only; $# import libraries match"
exit $status
