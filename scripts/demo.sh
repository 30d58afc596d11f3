#!/usr/bin/env bash
# The main job: installs what is missing, builds the native tool, the C interface's libraries
# and the manual page (all that `cmake --install build/native` installs, and what the READMEs'
# next commands use), then encrypts and decrypts a sample file and a configuration string and
# shows that both round trips are exact.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
scripts/configure.sh native >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Ninja reports a failing compiler's messages on standard output: shown only then.
cmake --build --preset native --target vexocrypt vexocrypt_shared vexocrypt_static man_vexocrypt.1 \
  >"$work/build.log" || { cat "$work/build.log"; exit 1; }
tool="$PWD/build/native/bin/vexocrypt"
printf 'demo key' > "$work/key"
{ printf 'vexocrypt sample: every whole 8-byte block is enciphered, the tail is copied.\n'
  head -c 100000 /dev/urandom; } > "$work/sample.bin"

"$tool" encrypt "$work/sample.bin" "$work/sample.enc" --key-file "$work/key"
"$tool" decrypt "$work/sample.enc" "$work/sample.out" --key-file "$work/key"
echo "sample:    $(wc -c < "$work/sample.bin") bytes, sha256 $(sha256sum < "$work/sample.bin" | cut -c1-16)"
echo "encrypted: $(wc -c < "$work/sample.enc") bytes, sha256 $(sha256sum < "$work/sample.enc" | cut -c1-16)"
echo "decrypted: $(wc -c < "$work/sample.out") bytes, sha256 $(sha256sum < "$work/sample.out" | cut -c1-16)"
cmp "$work/sample.bin" "$work/sample.out"
echo "file round trip exact"

cfg='server=db1;user=app;password=s3cret;timeout=30s;'  # whole 8-byte blocks: nothing left readable
enc="$(printf '%s' "$cfg" | "$tool" encrypt-cfg --key-file "$work/key" --format hex)"
echo "configuration string encrypted: $enc"
back="$(printf '%s' "$enc" | "$tool" decrypt-cfg --key-file "$work/key" --format hex)"
[ "$back" = "$cfg" ]
echo "configuration string round trip exact"
