#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; quick when everything is present.
#   scripts/install-deps.sh native   compilers and libraries for the native build
#   scripts/install-deps.sh checks   the native set, clang with libFuzzer and the sanitizer
#                                    run times (the fuzz preset), clang-format and valgrind
#   scripts/install-deps.sh all      all of these, the 32-bit Windows cross compiler and Wine
set -euo pipefail
what="${1:-all}"

native=(cmake ninja-build make g++ googletest libgtest-dev libbenchmark-dev libssl-dev openssl libcli11-dev pkg-config python3
        python3-venv python3-setuptools python3-wheel python3-pytest zsh dpkg-dev lintian parallel)
checks=(clang clang-format libclang-rt-14-dev valgrind)
win32=(g++-mingw-w64-i686-posix wine wine32:i386 fp-compiler-3.2.2 fp-utils-3.2.2 fpc-source-3.2.2 groff-base)
case "$what" in
  native) wanted=("${native[@]}") ;;
  checks) wanted=("${native[@]}" "${checks[@]}") ;;
  all) wanted=("${native[@]}" "${checks[@]}" "${win32[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [native|checks|all]" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "installing: ${missing[*]:-(package lists only)}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
