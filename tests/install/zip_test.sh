#!/bin/sh
# zip_test.sh CPACK CMAKE BUILD_DIR WORK_DIR LIST VERSION
#
# Makes the Windows kit of the win32 build BUILD_DIR with `cpack -G ZIP` in WORK_DIR and checks
# it: vexocrypt-VERSION-win32.zip holds the files of the lines of win32.zip in LIST
# (package_files.txt), all in the folder vexocrypt-VERSION-win32; its DLLs are the build's
# own; its pkg-config file finds its prefix from its own place, as the zip may be unpacked
# anywhere.
set -eu
export LC_ALL=C
cpack=$1 cmake=$2 build=$3 work=$4 list=$5 version=$6
. "$(dirname "$0")/package_checks.sh"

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
grep -qx 'prefix=${pcfiledir}/../..' "$work/unpacked/$top/lib/pkgconfig/vexocrypt.pc" ||
  fail "the zip's vexocrypt.pc does not find its prefix from its own place"

[ $status -eq 0 ] && echo "$(basename "$zip"): files as listed"
exit $status
