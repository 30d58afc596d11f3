#!/bin/sh
# check_large_address.sh OBJDUMP BIN_DIR
# Every Windows executable in BIN_DIR (the build's runtime output folder: vexocrypt.exe and the
# test programs) carries IMAGE_FILE_LARGE_ADDRESS_AWARE (0x20 in the PE header's
# Characteristics, which `objdump -p` prints): only then does a 32-bit program get 4 GiB of
# address space under 64-bit Windows and Wine instead of 2 GiB.
set -u
export LC_ALL=C
objdump=$1 dir=$2
status=0 count=0

[ -f "$dir/vexocrypt.exe" ] || { echo "FAIL: $dir/vexocrypt.exe missing"; exit 1; }
for exe in "$dir"/*.exe; do
  count=$((count + 1))
  flags=$("$objdump" -p "$exe" | awk '/^Characteristics/ { print $2; exit }')
  case $flags in
    0x*) ;;
    *) echo "FAIL: $(basename "$exe"): no Characteristics in objdump -p"; status=1; continue ;;
  esac
  if [ $((flags & 0x20)) -eq 0 ]; then
    echo "FAIL: $(basename "$exe") is not large-address-aware (Characteristics $flags)"
    status=1
  fi
done

[ $status -eq 0 ] && echo "all $count executables are large-address-aware"
exit $status
