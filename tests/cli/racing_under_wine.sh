#!/bin/sh
# racing_under_wine.sh WINE_RUN TOOL_EXE [TRIALS]
# Two vexocrypt.exe processes encrypt one small file in place at the same moment, trial after
# trial (10 by default; VEXO_LONG_TESTS=1 makes it 100): the file ends encrypted once for each
# that exited 0, and nothing else is left, the loser's temporary file included. The expected
# bytes come from OpenSSL's DES-ECB of the whole blocks, the tail copied.
set -u
run=$(realpath "$1") tool=$(realpath "$2")
trials=${3:-10}
[ "${VEXO_LONG_TESTS:-}" = 1 ] && trials=100
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf 'R4c1ng!!' > key
hexkey=$(od -An -tx1 key | tr -d ' \n')
head -c 100 /dev/urandom > plain.bin
once() {  # once IN OUT: one encryption in the file layout, by OpenSSL
  head -c 96 "$1" | openssl enc -des-ecb -nopad -provider legacy -provider default -K "$hexkey" > "$2"
  tail -c 4 "$1" >> "$2"
}
once plain.bin e1.bin
once e1.bin e2.bin
status=0 both=0 one=0
for trial in $(seq "$trials"); do
  cp plain.bin shared.bin
  "$run" "$tool" encrypt shared.bin --key-file key -q 2>/dev/null & a=$!
  "$run" "$tool" encrypt shared.bin --key-file key -q 2>/dev/null & b=$!
  wait $a; ca=$?
  wait $b; cb=$?
  through=0
  [ $ca -eq 0 ] && through=$((through + 1))
  [ $cb -eq 0 ] && through=$((through + 1))
  case $through in
    0) expected=plain.bin ;;
    1) expected=e1.bin; one=$((one + 1)) ;;
    2) expected=e2.bin; both=$((both + 1)) ;;
  esac
  cmp -s shared.bin $expected || { echo "FAIL trial $trial: exits $ca $cb, the file is not encrypted $through times"; status=1; }
  left=$(ls | grep -v -x -e key -e plain.bin -e e1.bin -e e2.bin -e shared.bin)
  [ -z "$left" ] || { echo "FAIL trial $trial: left behind: $left"; status=1; rm -f $left; }
done
echo "$trials trials: $both with both through, $one with one"
exit $status
