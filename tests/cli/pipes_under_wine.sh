#!/bin/sh
# pipes_under_wine.sh WINE_RUN TOOL_EXE
# vexocrypt.exe with "-" through real pipes: standard input and output are binary (a CR LF, a
# Ctrl-Z and a zero byte pass unchanged), a stream gives the file form's bytes on one thread and
# on four, and a known answer: "01234567" under the key "k" is 360D7ABC9D34618F (DES-ECB), the
# tail stays. A file on standard input is read from where the shell's open file stands (dd has
# read 13 bytes of it first) to its end, and a reader gone is reported on four threads too.
# Then the Windows forms of the paths it writes and of operands that start with "/".
set -u
run=$(realpath "$1") tool=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf 'k' > key
status=0
fail() { echo "FAIL: $*"; status=1; }

printf '01234567\r\n\032\000z' | "$run" "$tool" encrypt - --key-file key > known.enc || fail "filter: exit $?"
printf '\066\015\172\274\235\064\141\217\r\n\032\000z' > known.expected
cmp -s known.enc known.expected || fail "the known answer: $(od -An -tx1 known.enc)"

head -c 300007 /dev/urandom > plain.bin
"$run" "$tool" encrypt plain.bin byfile.enc --key-file key || fail "the file form: exit $?"
cat plain.bin | "$run" "$tool" encrypt - - --key-file key | cat > piped.enc || fail "pipe to pipe: exit $?"
cmp -s piped.enc byfile.enc || fail "pipe to pipe differs from the file form"
cat byfile.enc | "$run" "$tool" decrypt - back.bin --key-file key || fail "pipe to a file: exit $?"
cmp -s back.bin plain.bin || fail "pipe to a file does not give the plain bytes back"
"$run" "$tool" decrypt byfile.enc - --key-file key | cat > back2.bin || fail "file to a pipe: exit $?"
cmp -s back2.bin plain.bin || fail "file to a pipe does not give the plain bytes back"
for j in 1 4; do
  cat plain.bin | "$run" "$tool" encrypt -j $j - - --key-file key | cat > piped$j.enc || fail "-j $j: exit $?"
  cmp -s piped$j.enc byfile.enc || fail "pipe to pipe on $j threads differs from the file form"
done
"$run" "$tool" encrypt - fromfile.enc --key-file key < plain.bin || fail "a file on standard input: exit $?"
cmp -s fromfile.enc byfile.enc || fail "a file on standard input into a file differs from the file form"
tail -c +14 plain.bin > rest.bin
"$run" "$tool" encrypt rest.bin rest.enc --key-file key || fail "the file form of the rest: exit $?"
(dd bs=13 count=1 of=/dev/null status=none; "$run" "$tool" encrypt -j 4 - later.enc --key-file key; cat > after) \
  < plain.bin || fail "a file on standard input from byte 13: exit $?"
cmp -s later.enc rest.enc || fail "a file on standard input from byte 13 into a file differs from the file form"
[ -s after ] && fail "standard input left before its end: $(wc -c < after) bytes after"
(dd bs=13 count=1 of=/dev/null status=none; "$run" "$tool" encrypt - - --key-file key > later2.enc) < plain.bin \
  || fail "a file on standard input from byte 13 to standard output: exit $?"
cmp -s later2.enc rest.enc || fail "a file on standard input from byte 13 to standard output differs"
("$run" "$tool" decrypt -j 4 byfile.enc - --key-file key 2> gone.err; echo $? > gone.code) | true
[ "$(cat gone.code)" = 1 ] || fail "a reader gone on four threads: exit $(cat gone.code)"
grep -q '^vexocrypt: standard output: ' gone.err || fail "a reader gone on four threads: $(cat gone.err)"
printf 'abc' | "$run" "$tool" encrypt-cfg --in - --out - --key-file key > cfg.out || fail "encrypt-cfg: exit $?"
[ "$(cat cfg.out)" = "900150983CD24FB0D6963F7D28E17F72abc" ] || fail "encrypt-cfg --in - --out -: $(cat cfg.out)"

# Each form of a DEST that the one write path takes (its new file made beside it, in its
# folder), for encrypt - DEST, encrypt-cfg --out and decrypt-cfg --out: the bytes of the native
# tool, whose tests pin the same known answers ("01234567xyz" under "k"; as a configuration
# string the MD5 of the cipher bytes before them).
mkdir sub
printf '01234567xyz' > p.txt
printf '\066\015\172\274\235\064\141\217xyz' > p.expected
printf 'DF6A2C553EA985BF9C70B4AC70611DA1\066\015\172\274\235\064\141\217xyz' > cfg.expected
for dest in 'sub/o' './o' 'sub\o'; do
  file=$(printf '%s' "$dest" | tr '\\' /)
  rm -f "$file"
  "$run" "$tool" encrypt --key-file key - "$dest" < p.txt || fail "encrypt - $dest: exit $?"
  cmp -s "$file" p.expected || fail "encrypt - $dest: not the known answer"
  "$run" "$tool" encrypt-cfg --key-file key --in p.txt --out "$dest" || fail "encrypt-cfg --out $dest: exit $?"
  cmp -s "$file" cfg.expected || fail "encrypt-cfg --out $dest: not the known answer"
  "$run" "$tool" decrypt-cfg --key-file key --in cfg.expected --out "$dest" || fail "decrypt-cfg --out $dest: exit $?"
  cmp -s "$file" p.txt || fail "decrypt-cfg --out $dest: not the plain bytes"
done

# Options begin with "-" only: an operand from the root of the current drive is a file (Wine's
# drive Z: is the Unix root, so this folder's Unix path is one), and "/q /i FILE" is three
# operands, refused (exit 2) with FILE left as it was, not -q -i.
here=$(pwd -P)
"$run" "$tool" encrypt --key-file key "$here/p.txt" "$here/rooted.enc" || fail "root-relative operands: exit $?"
cmp -s rooted.enc p.expected || fail "root-relative operands: not the known answer"
cp p.txt q.bin
"$run" "$tool" encrypt --key-file key /q /i q.bin 2>/dev/null
code=$?
[ $code -eq 2 ] || fail "encrypt /q /i q.bin: exit $code, want 2 (three operands)"
cmp -s q.bin p.txt || fail "encrypt /q /i q.bin changed q.bin"
ls tmp_* sub/tmp_* >/dev/null 2>&1 && fail "left behind: $(ls tmp_* sub/tmp_* 2>/dev/null)"

[ $status -eq 0 ] && echo "streams through pipes are binary and give the file form's bytes; every path form works"
exit $status
