# pe_tables.sh: functions over `objdump -p` of a PE file, for the checks that source it (after
# setting objdump, status and fail()): check_tables.sh, tests/capi/check_dll_exports.sh,
# tests/install/zip_test.sh.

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
    kernel32.dll|msvcrt.dll|ntdll.dll|user32.dll|advapi32.dll|oleaut32.dll|ucrtbase.dll|api-ms-win-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}
check_system_imports() {  # file, allowed extra dll
  for dll in $(imports "$1" | awk '{ print $1 }' | sort -u); do
    [ "$dll" = "$2" ] && continue
    is_system_dll "$dll" || fail "$(basename "$1") imports $dll, which is no Windows system DLL"
  done
}

# The Windows versions that the PE header of a file asks for: "OS SUBSYSTEM", each as
# major.minor.
pe_versions() {
  "$objdump" -p "$1" | awk '
    /^MajorOSystemVersion/ { a = $2 } /^MinorOSystemVersion/ { b = $2 }
    /^MajorSubsystemVersion/ { c = $2 } /^MinorSubsystemVersion/ { d = $2 }
    END { print a "." b, c "." d }'
}
# check_loads_on_xp FILE LIST DLL_DIR: FILE loads on Windows XP SP3. It imports from a DLL of
# DLL_DIR (the kit's own, borlndmm.dll) only what that DLL exports, and from any other DLL only
# the names of LIST ("DLL NAME" lines, the DLL's name in any case; # starts a comment); its PE
# header asks for Windows 5.1 or earlier, as OS and as subsystem.
check_loads_on_xp() {
  for dll in $(imports "$1" | awk '{ print $1 }' | sort -u); do
    own=$(find "$3" -maxdepth 1 -iname "$dll" | head -n 1)
    if [ -n "$own" ]; then
      offered=$(exports "$own" "$(ordinal_base "$own")" | awk '{ print $2 }')
      for name in $(imports "$1" | awk -v d="$dll" '$1 == d && $2 != "-" { print $2 }'); do
        echo "$offered" | grep -qxF "$name" || fail "$(basename "$1") imports $name from $dll, which does not export it"
      done
      continue
    fi
    unknown=$(imports "$1" | awk -v list="$2" -v d="$dll" '
      BEGIN {
        while ((getline line < list) > 0)
          if (line !~ /^#/ && split(line, f, " ") == 2) known[tolower(f[1]) " " f[2]] = 1
      }
      $1 == d && $2 != "-" && !((tolower($1) " " $2) in known) { print $2 }')
    for name in $unknown; do
      fail "$(basename "$1") imports $dll $name, which Windows XP SP3 does not export (by $(basename "$2"))"
    done
  done
  for version in $(pe_versions "$1"); do
    major=${version%.*} minor=${version#*.}
    [ $((major * 100 + minor)) -le 501 ] ||
      fail "$(basename "$1"): its PE header asks for Windows $version (OS, subsystem: $(pe_versions "$1")), later than XP's 5.1"
  done
}
