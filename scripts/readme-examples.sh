#!/usr/bin/env bash
# Runs the shell and Python examples of the documentation as a newcomer meets them, so that
# none of them can go stale. The rule:
#   - The starting point is a fresh copy of the tree (the files git tracks or would track, as
#     they are in the work tree; no build folder) in a scratch folder, where `bash
#     scripts/demo.sh` alone has run: the state of a new clone after the README's first
#     command. Nothing of this checkout's builds is used.
#   - Each README (README.md, examples/README.md, python/README.md, or the files given) is one
#     shell session: its ```sh blocks run in order in ONE shell (bash -e -o pipefail), started
#     in the copy's root from that starting point, as if pasted one after the other; what a
#     block leaves (the folder it went to, variables it exported, files it built) is what the
#     next block meets. The copy goes back to its state after the demo before each README,
#     with a fresh HOME.
#   - The session's environment is a new user's: HOME and TMPDIR in a scratch folder (so
#     "$HOME/.local", "~/vexo-venv" and "$(mktemp -d)" stay inside it and go with it), PATH, and
#     nothing else of the caller's (no VEXOCRYPT_KEY, PKG_CONFIG_PATH, ...).
#   - A block right after the line
#       <!-- not run: REASON -->
#     is left out; the reason says what runs it instead (the opening commands are this
#     test's own: it runs the demo itself).
#   - A ```python block runs in the same session, with the Python of "$HOME/vexo-venv", the
#     virtual environment that a block before it makes.
# Exits non-zero when a block fails, and shows that block and the session's last output.
#
#   scripts/readme-examples.sh [FILE.md...]
set -euo pipefail
cd "$(dirname "$0")/.."
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(README.md examples/README.md python/README.md)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/vexocrypt"
mkdir -p "$copy"

# Writes the runnable blocks of $1 as one session script $2: each block preceded by a line that
# records its first line's number and the time in the marks file $3.
session_script() {
  awk -v marks="$3" '
    /^<!-- not run:/ { skip = 1; next }
    !inside && /^```(sh|python)[[:space:]]*$/ {
      inside = 1; drop = skip; skip = 0
      python = ($0 ~ /^```python/)
      if (!drop) {
        printf "printf \"%%s %%s\\n\" %d \"$SECONDS\" >> \"%s\" # a block\n", NR + 1, marks
        if (python) print "\"$HOME/vexo-venv/bin/python\" - <<'\''README_PYTHON_BLOCK'\''"
      }
      next
    }
    inside && /^```/ {
      inside = 0
      if (!drop && python) print "README_PYTHON_BLOCK"
      next
    }
    inside { if (!drop) print; next }
    NF { skip = 0 }
  ' "$1" >"$2"
}

# The session's environment, for the demo and the READMEs alike.
session_env() {
  env -i HOME="$scratch/home" TMPDIR="$scratch/home/tmp" PATH="$PATH" LANG="${LANG:-C.UTF-8}" "$@"
}
fresh_home() {
  rm -rf "$scratch/home"
  mkdir -p "$scratch/home/tmp"
}

# The starting point: the copy, and the demo run in it; kept as it is for the later READMEs.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    tar --null --no-recursion --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$copy"
else
  tar --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$copy"
fi
fresh_home
start="$SECONDS"
if ! (cd "$copy" && session_env bash scripts/demo.sh) >"$scratch/demo.out" 2>&1; then
  echo "readme-examples: bash scripts/demo.sh FAILED in a fresh copy; its output:"
  sed 's/^/  > /' "$scratch/demo.out" | tail -n 40
  exit 1
fi
echo "readme-examples: bash scripts/demo.sh: ok ($((SECONDS - start)) s)"
cp -a "$copy" "$scratch/after-demo"

status=0 count=0 sessions=0
for file in "${files[@]}"; do
  [ -f "$copy/$file" ] || { echo "readme-examples: $file: no such file" >&2; status=1; continue; }
  script="$scratch/session.sh" marks="$scratch/marks"
  session_script "$copy/$file" "$script" "$marks"
  grep -q '# a block$' "$script" || continue
  if [ "$sessions" -gt 0 ]; then
    rm -rf "$copy"
    cp -a "$scratch/after-demo" "$copy"
    fresh_home
  fi
  sessions=$((sessions + 1))
  echo "printf 'end %s\\n' \"\$SECONDS\" >> \"$marks\"" >>"$script"
  : >"$marks"
  result=0
  (cd "$copy" && session_env bash -e -o pipefail "$script") </dev/null >"$scratch/out" 2>&1 || result=$?
  # One line per block that ran, with its time: up to the next block's start, or the end.
  prev_line="" prev_at=0
  while read -r line at; do
    if [ -n "$prev_line" ]; then
      count=$((count + 1))
      echo "readme-examples: $file:$prev_line: ok ($((at - prev_at)) s)"
    fi
    prev_line="$line" prev_at="$at"
  done <"$marks"
  if [ "$prev_line" != end ]; then
    count=$((count + 1))
    echo "readme-examples: $file:$prev_line: FAILED (exit $result); the block and the session's output:"
    awk -v from="$prev_line" 'NR >= from { if (/^```/) exit; print "  | " $0 }' "$copy/$file"
    sed 's/^/  > /' "$scratch/out" | tail -n 40
    left=$(($(grep -c '# a block$' "$script") - $(wc -l <"$marks")))
    [ "$left" -eq 0 ] || echo "readme-examples: $file: the $left block(s) after it did not run"
    status=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "readme-examples: no shell examples found in ${files[*]}" >&2
  exit 1
fi
exit "$status"
