#!/bin/sh
# links_under_wine.sh WINE_RUN TOOL_EXE
# vexocrypt.exe on symbolic links of the file system under it (which Wine shows as plain
# files): in place on a link replaces the file it names and the link stays a link; a DEST that
# is a link receives the result in the file it names; a SOURCE to be deleted that is a link is
# refused.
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

# --delete-source through a link would delete the link and leave the file it names: refused,
# with nothing written and nothing deleted.
cp plain.orig named.bin
ln -s named.bin slink.bin
"$run" "$tool" encrypt slink.bin out.bin --delete-source --key-file key 2>err.txt
code=$?
[ $code -eq 1 ] || fail "--delete-source through the link: exit $code, not 1"
grep -q 'slink.bin: is a symbolic link; --delete-source would leave the file it names' err.txt ||
  fail "--delete-source through the link: $(cat err.txt)"
[ -L slink.bin ] || fail "--delete-source through the link: the link is gone"
cmp -s named.bin plain.orig || fail "--delete-source through the link: the file it names changed"
[ -e out.bin ] && fail "--delete-source through the link: out.bin was written"

[ $status -eq 0 ] && echo "links followed, in place and as destination; --delete-source through a link refused"
exit $status
