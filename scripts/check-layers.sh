#!/usr/bin/env bash
# Fails when a source of the product includes a header of a folder that its layer may not use.
# The layers, lowest first; each folder may include its own headers and those of the folders
# listed for it (CMake links the same edges: CONTRIBUTING.md):
#
#   des, md5, include      nothing of ours
#   platform               nothing of ours
#   filecipher             des, platform
#   library                filecipher, md5, platform
#   library/dll            library, platform
#   capi                   library, platform, include
#   cli                    library, platform
#
# Usage: scripts/check-layers.sh [ROOT]   (ROOT: the source tree, by default this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "layers: not a git checkout; nothing to list the sources by" >&2
  exit 77
fi

declare -A allowed=(
  [des]="" [md5]="" [include]="" [platform]=""
  [filecipher]="des platform"
  [library]="filecipher md5 platform"
  [library/dll]="library platform"
  [capi]="library platform include"
  [cli]="library platform"
)

# The layer of a source file: its folder below the root, library/dll counted apart.
layer_of() {
  case "$1" in
    library/dll/*) echo library/dll ;;
    *) echo "${1%%/*}" ;;
  esac
}

status=0 files=0
while IFS= read -r file; do
  from="$(layer_of "$file")"
  [ -n "${allowed[$from]+set}" ] || continue
  files=$((files + 1))
  while IFS=: read -r line header; do
    # "folder/name.h" names a folder of ours; a bare "name.h" is the folder's own (capi's
    # vexocrypt.h comes from include/).
    case "$header" in
      */*) to="$(layer_of "$header")" ;;
      vexocrypt.h) to=include ;;
      *) continue ;;
    esac
    [ -n "${allowed[$to]+set}" ] || continue  # not a folder of ours (CLI/CLI.hpp)
    [ "$to" = "$from" ] && continue
    [ "$from" = library/dll ] && [ "$to" = library ] && continue
    case " ${allowed[$from]} " in
      *" $to "*) ;;
      *)
        echo "$file:$line: $from may not include $header ($to)" >&2
        status=1
        ;;
    esac
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cpp')

if [ "$status" -eq 0 ]; then
  echo "layers: $files files of the product, no include across a forbidden edge"
fi
exit "$status"
