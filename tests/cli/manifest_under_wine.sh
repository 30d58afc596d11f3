#!/bin/sh
# manifest_under_wine.sh WINE_RUN TOOL_EXE LOCPATH
# vexocrypt.exe under Wine (which honours its manifest's activeCodePage) started in a locale
# whose ANSI code page is 936: its ANSI code page is UTF-8, so
#   - a file name that code page 936 cannot spell (Hebrew, Thai) is decrypted and encrypted,
#     also under --codepage 936, which reads the key only;
#   - keys mean what they meant under the ANSI code page: the same characters, the same
#     UTF-16 units, the same DES key, with and without --codepage, from --key and from a key
#     file in UTF-8 or in the locale's code page 936.
# Known answers: "01234567" under the DES keys k??????? (k), AC??????? (the euro sign's unit
# U+20AC), 2D??????? (U+4E2D) and 00??????? (U+4E00), as an independent DES gives them; the
# file's 9th byte stays.
set -u
run=$(realpath "$1") tool=$(realpath "$2")
LOCPATH=$(realpath "$3") LC_ALL=zh_CN.UTF-8
export LOCPATH LC_ALL
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
hex() { od -An -tx1 "$1" | tr -d ' \n'; }

name='שלום-ไทย'
printf '01234567x' > "$name.bin"
"$run" "$tool" decrypt -q "$name.bin" "$name.dec" --key k || fail "decrypting $name.bin: exit $?"
"$run" "$tool" encrypt -q "$name.dec" "$name.enc" --key k || fail "encrypting $name.dec: exit $?"
cmp -s "$name.bin" "$name.enc" || fail "$name.enc is not $name.bin again"

printf '€\n' > euro.key
printf '\200\n' > euro-936.key      # not UTF-8: the bytes of code page 936, the locale's own
printf '\326\320' > zhong-936.key
for source in plain.bin "$name.bin" '中文.bin'; do printf '01234567x' > "$source"; done
# case | source | key options | the cipher block
while IFS='|' read -r case source options block; do
  rm -f out.bin
  # shellcheck disable=SC2086  # the options are words
  "$run" "$tool" encrypt -q "$source" out.bin $options || fail "$case: exit $?"
  [ "$(hex out.bin 2>/dev/null)" = "${block}78" ] || fail "$case: '$(hex out.bin 2>/dev/null)', want ${block}78"
done <<'CASES'
a name outside code page 936|שלום-ไทย.bin|--key k|360d7abc9d34618f
euro|plain.bin|--key €|8788385a013e9916
euro read as under 1252|plain.bin|--key € --codepage 1252|8788385a013e9916
euro from a key file|plain.bin|--key-file euro.key|8788385a013e9916
euro from a key file in code page 936|plain.bin|--key-file euro-936.key|8788385a013e9916
zhong from a key file in code page 936|plain.bin|--key-file zhong-936.key|2dfbb78ac7ae7450
zhong from that key file read as under 936|plain.bin|--key-file zhong-936.key --codepage 936|2dfbb78ac7ae7450
zhong|plain.bin|--key 中|2dfbb78ac7ae7450
zhong read as under 936|plain.bin|--key 中 --codepage 936|2dfbb78ac7ae7450
yi read as under 936 (key byte 00)|plain.bin|--key 一 --codepage 936|16d9dfc6a0c1ba1e
a Chinese name under 936|中文.bin|--key 中 --codepage 936|2dfbb78ac7ae7450
a name outside code page 936 under 936|שלום-ไทย.bin|--key 中 --codepage 936|2dfbb78ac7ae7450
CASES

[ $status -eq 0 ] && echo "a name outside code page 936 reached; keys as under the ANSI code page"
exit $status
