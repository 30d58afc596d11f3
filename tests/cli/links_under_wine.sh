#!/bin/sh
# links_under_wine.sh WINE_RUN TOOL_EXE
# vexocrypt.exe on symbolic links of the file system under it (which Wine shows as plain
# files): in place on a link replaces the file it names and the link stays a link; a DEST that
# is a link receives the result in the file it names.
set -u
run=$(realpath "$1") tool=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf 'link key' > key
head -c 100003 /dev/urandom > target.bin
cp target.bin plain.orig
ln -s target.bin link.bin
status=0
fail() { echo "FAIL: $*"; status=1; }

"$run" "$tool" encrypt link.bin --key-file key || fail "in place on the link: exit $?"
[ -L link.bin ] || fail "the link is no link any more"
cmp -s target.bin plain.orig && fail "the file the link names was not encrypted"
ls tmp_* >/dev/null 2>&1 && fail "left behind: $(ls tmp_*)"

printf 'older' > dtarget.bin
ln -s dtarget.bin dlink.bin
"$run" "$tool" decrypt target.bin dlink.bin --key-file key || fail "to the link: exit $?"
[ -L dlink.bin ] || fail "the destination link is no link any more"
cmp -s dtarget.bin plain.orig || fail "the file the destination link names does not hold the result"

[ $status -eq 0 ] && echo "links followed, in place and as destination"
exit $status
