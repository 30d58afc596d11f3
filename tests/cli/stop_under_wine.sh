#!/bin/sh
# stop_under_wine.sh WINE_RUN TOOL_EXE
# vexocrypt.exe told to stop while it writes a result: Wine hands SIGINT to the console program
# as Ctrl-C, and the tool's console control handler must remove its temporary file (on Windows
# it is named from the start) and end with 130; the source and the older destination keep
# their bytes. For each of in place and a separate destination: the signal is sent as soon as
# the temporary file has appeared. Then four files in place at once (-j 4), stopped as soon as a
# temporary file has appeared: none is left, and each file holds its old bytes or all of its
# result ("01234567" over and over, whose blocks are 360D7ABC9D34618F under the key "k", as
# OpenSSL's des-ecb gives them; lengths apart, so that no file can pass for another).
set -u
run=$(realpath "$1") tool=$(realpath "$2")
dir=$(mktemp -d)
src=source_$$.bin  # a name of this run's own, for pgrep
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf 'stop me' > key
head -c $((48 << 20)) /dev/urandom > "$src"
cp "$src" source.orig
status=0

# The names of temporary files still there once the stopped process is gone. A file that the
# tool deleted while it held it open goes when its last handle closes, and wineserver closes the
# handles of a process that has ended a moment after its parent has seen it end (Windows closes
# them before): so a file that goes within two seconds was not left behind.
left_behind() {
  for _ in $(seq 40); do
    ls tmp_* >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  ls tmp_* 2>/dev/null
}

for form in inplace separate; do
  printf 'an older destination' > dest.bin
  if [ $form = inplace ]; then set -- encrypt "$src"; else set -- encrypt "$src" dest.bin; fi
  # One thread: the tool on every processor could finish before the signal reaches it.
  "$run" "$tool" "$@" --key-file key -j 1 >/dev/null 2>err.txt &
  runner=$!
  seen=0
  for _ in $(seq 400); do  # up to 20 s for the temporary file to appear
    if ls tmp_* >/dev/null 2>&1; then seen=1; break; fi
    sleep 0.05
  done
  pids=$(pgrep -f "vexocrypt.exe encrypt $src")
  [ -n "$pids" ] && kill -INT $pids
  wait $runner
  code=$?
  if [ $seen -eq 0 ]; then echo "FAIL ($form): no temporary file appeared"; status=1; fi
  if [ $code -ne 130 ]; then echo "FAIL ($form): exit $code, not 130: $(cat err.txt)"; status=1; fi
  left=$(left_behind)
  if [ -n "$left" ]; then echo "FAIL ($form): left behind: $left"; status=1; fi
  cmp -s "$src" source.orig || { echo "FAIL ($form): the source changed"; status=1; }
  [ "$(cat dest.bin)" = "an older destination" ] || { echo "FAIL ($form): the destination changed"; status=1; }
  [ $status -eq 0 ] && echo "$form: stopped with 130, nothing left, nothing changed"
done

printf k > key
yes 01234567 | tr -d '\n' | head -c $((32 << 20)) > plain.all
printf '\066\015\172\274\235\064\141\217' > cipher.all
while [ "$(stat -c %s cipher.all)" -lt $((32 << 20)) ]; do cat cipher.all cipher.all > twice && mv twice cipher.all; done
for i in 1 2 3 4; do head -c $(((24 << 20) + 8 * i)) plain.all > several_$$_$i; done
"$run" "$tool" encrypt -j 4 -q -i several_$$_1 several_$$_2 several_$$_3 several_$$_4 --key-file key >/dev/null 2>err.txt &
runner=$!
for _ in $(seq 400); do ls tmp_* >/dev/null 2>&1 && break; sleep 0.05; done
pids=$(pgrep -f "vexocrypt.exe encrypt -j 4 -q -i several_$$")
[ -n "$pids" ] && kill -INT $pids
wait $runner
code=$?
before=$status
if [ $code -ne 130 ]; then echo "FAIL (several): exit $code, not 130: $(cat err.txt)"; status=1; fi
left=$(left_behind)
if [ -n "$left" ]; then echo "FAIL (several): left behind: $left"; status=1; fi
for i in 1 2 3 4; do
  size=$(((24 << 20) + 8 * i))
  head -c $size plain.all | cmp -s - several_$$_$i || head -c $size cipher.all | cmp -s - several_$$_$i ||
    { echo "FAIL (several): file $i holds neither its old bytes nor its result"; status=1; }
done
[ $status -eq $before ] && echo "several: stopped with 130, nothing left, each file old or whole"
exit $status
