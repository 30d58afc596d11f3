#!/bin/sh
# dll_links_under_wine.sh WINE_RUN DLL_FILE_TOOL_EXE
# CommonEncryptFile of VexoCryptFile.dll with DeleteSource on a symbolic link of the file system
# under Wine (which Wine shows as a plain file): deleting the link would leave the file it names,
# so the export answers false with nothing written and nothing deleted. A plain file with
# DeleteSource is encrypted into DEST and deleted, as ever.
set -u
run=$(realpath "$1") tool=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
head -c 4099 /dev/urandom > named.bin
cp named.bin plain.orig
ln -s named.bin link.bin
status=0
fail() { echo "FAIL: $*"; status=1; }

# Paths with a folder part, which the exports need: .\NAME.
"$run" "$tool" encrypt '.\link.bin' '.\out.bin' "link key" --delete-source
code=$?
[ $code -eq 1 ] || fail "through the link: exit $code, not 1 (false)"
[ -L link.bin ] || fail "through the link: the link is gone"
cmp -s named.bin plain.orig || fail "through the link: the file it names changed"
[ -e out.bin ] && fail "through the link: out.bin was written"

"$run" "$tool" encrypt '.\named.bin' '.\out.bin' "link key" --delete-source || fail "a plain file: exit $?"
[ -e named.bin ] && fail "a plain file: not deleted"
[ -s out.bin ] || fail "a plain file: no result"

[ $status -eq 0 ] && echo "DeleteSource through a link refused, a plain file deleted"
exit $status
