#!/bin/sh
# zip_test.sh CPACK CMAKE BUILD_DIR WORK_DIR LIST VERSION OBJDUMP XP_LIST [CONSUMERS...]
#
# Makes the Windows kit of the win32 build BUILD_DIR with `cpack -G ZIP` in WORK_DIR and checks
# it: vexocrypt-VERSION-win32.zip holds the files of the lines of win32.zip in LIST
# (package_files.txt), all in the folder vexocrypt-VERSION-win32; its DLLs are the build's
# own; its pkg-config file finds its prefix from its own place, as the zip may be unpacked
# anywhere; each binary loads on Windows XP SP3 (its imports within XP_LIST, its PE header
# asking for Windows 5.1 at most); its text files have CR LF line ends, the tool's manual as
# text among them. Then, given CONSUMERS (the arguments of kit_consumers.sh after KIT and
# WORK), its examples are built by README-windows.txt and run under Wine (kit_consumers.sh).
set -eu
export LC_ALL=C
cpack=$1 cmake=$2 build=$3 work=$4 list=$5 version=$6 objdump=$7 xp_list=$8
shift 8
. "$(dirname "$0")/package_checks.sh"
. "$(dirname "$0")/../dll/pe_tables.sh"

make_packages ZIP
mkdir -p "$work/unpacked"
zip=$work/packages/vexocrypt-$version-win32.zip
[ -f "$zip" ] || { fail "not made: $(basename "$zip")"; exit 1; }

(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
top=vexocrypt-$version-win32
(cd "$work/unpacked" && find . ! -type d | sed 's|^\./||') >"$work/zip.packed"
check_files win32.zip "$work/zip.packed"

# The DLLs as the build made them (the tool is stripped of its symbols on the way).
for f in VexoCryptFile.dll borlndmm.dll; do
  cmp -s "$build/bin/$f" "$work/unpacked/$top/bin/$f" || fail "$f in the zip is not the build's bin/$f"
done
tr -d '\r' <"$work/unpacked/$top/lib/pkgconfig/vexocrypt.pc" | grep -qx 'prefix=${pcfiledir}/../..' ||
  fail "the zip's vexocrypt.pc does not find its prefix from its own place"

kit=$work/unpacked/$top

# Windows XP SP3 and later.
for f in "$kit"/bin/*.dll "$kit"/bin/*.exe; do
  check_loads_on_xp "$f" "$xp_list" "$kit/bin"
done

# Text for Windows: every file but a binary or a manual page (which is for man) holds no zero
# byte and ends its lines with CR LF only; the manual is there as text, formatted.
for f in $(cd "$kit" && find . -type f ! -name '*.dll' ! -name '*.exe' ! -name '*.a' ! -name '*.lib' \
             ! -path './share/man/*' | sed 's|^\./||'); do
  if [ "$(tr -d '\000' <"$kit/$f" | wc -c)" -ne "$(wc -c <"$kit/$f")" ]; then
    fail "$f holds a zero byte: no text (or a binary that kit_crlf.cmake takes for text)"
  elif tr -d '\r' <"$kit/$f" | cmp -s - "$kit/$f" && [ -s "$kit/$f" ]; then
    fail "$f has no CR LF line ends"
  elif [ "$(tr -cd '\n' <"$kit/$f" | wc -c)" -ne "$(grep -c "$(printf '\r')\$" "$kit/$f")" ]; then
    fail "$f has a line that ends in LF alone"
  fi
done
manual=$kit/share/doc/vexocrypt/vexocrypt.txt
if ! grep -q "^SYNOPSIS" "$manual" || grep -q '^\.[A-Z][A-Z]' "$manual" || grep -q '\\f[BIRP]' "$manual"; then
  fail "share/doc/vexocrypt/vexocrypt.txt is not the manual formatted as text"
fi

[ $status -eq 0 ] && echo "$(basename "$zip"): files as listed; loads on Windows XP SP3; text with CR LF"
if [ $# -gt 0 ]; then
  sh "$(dirname "$0")/kit_consumers.sh" "$kit" "$work/consumers" "$@" || status=1
fi
exit $status
