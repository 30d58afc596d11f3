#!/usr/bin/env bash
# The C and C++ sources against .clang-format (Debian's clang-format).
#   scripts/format.sh          reformats every tracked source in place
#   scripts/format.sh --check  changes nothing; lists the files that differ and exits 1 if any
# Tables laid out by hand (the printed permutations, tables of test cases) are fenced with
# "// clang-format off" and "// clang-format on".
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format: not a git checkout; nothing to list the sources by" >&2
  exit 77
fi
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  differ=()
  for f in "${sources[@]}"; do
    clang-format "$f" | cmp -s - "$f" || differ+=("$f")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    printf 'format: %s differs from .clang-format (scripts/format.sh fixes it)\n' "${differ[@]}" >&2
    exit 1
  fi
  echo "format: ${#sources[@]} files as .clang-format has them"
else
  clang-format -i "${sources[@]}"
fi
