# pe_tables.sh: functions over `objdump -p` of a PE file, for the checks that source it (after
# setting objdump, status and fail()): check_tables.sh, tests/capi/check_dll_exports.sh.

# Export directory name, ordinal base, and "ordinal name" lines (the name table lists the
# index into the address table, ordinal minus base).
dir_name() { "$objdump" -p "$1" | awk '/^Name[ \t]/ { print $3; exit }'; }
ordinal_base() { "$objdump" -p "$1" | awk '/^Ordinal Base/ { print $3; exit }'; }
exports() {
  "$objdump" -p "$1" | awk -v base="$2" '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[ \t]*$/ { on = 0 }
    on && /^[ \t]*\[/ { sub(/^[ \t]*\[ */, ""); idx = $1; sub(/\].*/, "", idx); print idx + base, $2 }'
}
# "dll function" lines of the import table.
imports() {
  "$objdump" -p "$1" | awk '
    /DLL Name:/ { dll = $3; print dll, "-"; next }
    /^[ \t]*$/ { dll = "" }
    dll != "" && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+/ { print dll, $3 }'
}
# Windows system DLLs (lower case); anything else, libstdc++-6.dll, libgcc_s_dw2-1.dll or
# libwinpthread-1.dll above all, must not be imported.
is_system_dll() {
  case $(echo "$1" | tr 'A-Z' 'a-z') in
    kernel32.dll|msvcrt.dll|ntdll.dll|user32.dll|advapi32.dll|ucrtbase.dll|api-ms-win-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}
check_system_imports() {  # file, allowed extra dll
  for dll in $(imports "$1" | awk '{ print $1 }' | sort -u); do
    [ "$dll" = "$2" ] && continue
    is_system_dll "$dll" || fail "$(basename "$1") imports $dll, which is no Windows system DLL"
  done
}
