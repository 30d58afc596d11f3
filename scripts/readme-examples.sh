#!/usr/bin/env bash
# Runs the shell and Python examples of the documentation, so that none of them can go stale:
# every ```sh block of README.md, examples/README.md and python/README.md, in order, each in
# a shell of its own (bash -e -o pipefail) started in the project's folder. HOME and TMPDIR point
# into a scratch folder for the whole run, so "$HOME/.local" (where one block installs and the
# next builds against it) and "$(mktemp -d)" stay inside it and go with it; build/examples, the
# examples' build tree, is made afresh. A block right after the line
#   <!-- not run: REASON -->
# is left out; the reason says what runs it instead (the opening commands are this test's own).
# A ```python block runs the same way with the Python of "$HOME/vexo-venv", the virtual
# environment that the READMEs' Python install makes (a block before it).
# Expects the native build (scripts/test.sh builds it first). Exits non-zero when a block fails,
# and shows that block's output.
#
#   scripts/readme-examples.sh [FILE.md...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(README.md examples/README.md python/README.md)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home"
mkdir -p "$home/tmp"
rm -rf build/examples

# Writes each runnable block of $1 to $2/<line>.sh or <line>.py, its first line's number as the
# name.
extract() {
  awk -v out="$2" '
    /^<!-- not run:/ { skip = 1; next }
    !inside && /^```(sh|python)[[:space:]]*$/ {
      inside = 1; start = NR + 1
      kind = ($0 ~ /^```sh/) ? "sh" : "py"
      if (skip) { drop = 1 } else { drop = 0; name = sprintf("%s/%05d.%s", out, start, kind) }
      skip = 0; next
    }
    inside && /^```/ { inside = 0; if (!drop) close(name); next }
    inside { if (!drop) print > name; next }
    NF { skip = 0 }
  ' "$1"
}

status=0 count=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  blocks="$scratch/blocks/$file"
  mkdir -p "$blocks"
  extract "$file" "$blocks"
  for block in "$blocks"/*; do
    [ -f "$block" ] || continue
    count=$((count + 1))
    name="$(basename "$block")"
    line="$((10#${name%.*}))"
    run=(bash -e -o pipefail)
    [ "${name##*.}" = py ] && run=("$home/vexo-venv/bin/python")
    start="$SECONDS"
    if (cd "$root" && HOME="$home" TMPDIR="$home/tmp" "${run[@]}" "$block") \
        >"$scratch/out" 2>&1; then
      echo "readme-examples: $file:$line: ok ($((SECONDS - start)) s)"
    else
      echo "readme-examples: $file:$line: FAILED (exit $?); the block and its output:"
      sed 's/^/  | /' "$block"
      sed 's/^/  > /' "$scratch/out" | tail -n 40
      status=1
    fi
  done
done
if [ "$count" -eq 0 ]; then
  echo "readme-examples: no shell examples found in ${files[*]}" >&2
  exit 1
fi
exit "$status"
