#!/bin/sh
# install_test.sh CMAKE BUILD_DIR EXAMPLES_DIR WORK_DIR CC OBJDUMP EXPECTED_OUTPUT TOOL PKG_CONFIG CFLAGS LDFLAGS
#
# Installs the build BUILD_DIR into a fresh prefix under WORK_DIR and checks the installed
# copy the way a user meets it:
#   1. the layout: header, both libraries, the CMake package, the pkg-config file, the
#      documents under share/doc/vexocrypt, and the tool bin/vexocrypt with its bash and zsh
#      completions when TOOL is 1; nothing of the Debian packages' own copy of the C
#      interface (their multiarch folder, their documents' folders);
#   2. and 3. consumers built against it through find_package and pkg-config and run
#      (consumers.sh, to which the last arguments are passed on);
#   4. pkg-config on a copy installed to /usr (under a DESTDIR): its flags name nothing, the
#      compiler's own folders (skipped when PKG_CONFIG is empty).
set -eu
export LC_ALL=C
cmake=$1 build=$2 examples=$3 work=$4 cc=$5 objdump=$6 expected=$7 tool=$8
shift 8
pkg_config=${1:-}
status=0
fail() { echo "FAIL: $*"; status=1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# 1. Layout.
for f in include/vexocrypt.h lib/libvexocrypt.a lib/libvexocrypt.so lib/libvexocrypt.so.0 \
         lib/cmake/vexocrypt/vexocrypt-config.cmake lib/cmake/vexocrypt/vexocrypt-config-version.cmake \
         lib/cmake/vexocrypt/vexocrypt-targets.cmake lib/pkgconfig/vexocrypt.pc \
         share/doc/vexocrypt/README.md share/doc/vexocrypt/LICENSE share/doc/vexocrypt/CHANGELOG.md \
         share/doc/vexocrypt/examples/README.md share/doc/vexocrypt/examples/CMakeLists.txt \
         share/doc/vexocrypt/examples/c/vexocrypt_example.c; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
extra=$(cd "$prefix" && find lib share/doc -mindepth 1 -maxdepth 1 -type d ! -name cmake ! -name pkgconfig \
  ! -name vexocrypt 2>/dev/null || true)
[ -z "$extra" ] || fail "installed beside the layout: $extra"
if [ "$tool" = 1 ]; then
  [ -x "$prefix/bin/vexocrypt" ] || fail "not installed: bin/vexocrypt"
  # The shell completions, where Debian's bash-completion and zsh look; the bash one defines
  # its function when sourced.
  for f in share/bash-completion/completions/vexocrypt share/zsh/vendor-completions/_vexocrypt; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
  done
  if command -v bash >/dev/null; then
    bash -c '. "$1" && complete -p vexocrypt' sh "$prefix/share/bash-completion/completions/vexocrypt" >/dev/null ||
      fail "the installed bash completion does not register vexocrypt"
  fi
fi

# 2. and 3. The consumers.
sh "$(dirname "$0")/consumers.sh" "$prefix" "" "$examples" "$work" "$cmake" "$cc" "$objdump" "$expected" "$@" ||
  status=1

# 4. A copy installed to /usr (under a DESTDIR): its flags name nothing, since the compiler searches
# /usr's folders by itself and pkg-config leaves them out.
if [ -n "$pkg_config" ]; then
  DESTDIR="$work/destdir" "$cmake" --install "$build" --prefix /usr >"$work/install-usr.log" ||
    { cat "$work/install-usr.log"; exit 1; }
  for check in "--cflags|" "--libs|-lvexocrypt"; do
    # shellcheck disable=SC2046 # the flags are separate words
    set -- $(PKG_CONFIG_LIBDIR="$work/destdir/usr/lib/pkgconfig" PKG_CONFIG_PATH="" "$pkg_config" "${check%%|*}" vexocrypt)
    [ "$*" = "${check#*|}" ] || fail "installed to /usr: pkg-config ${check%%|*} gives '$*', not '${check#*|}'"
  done
fi

[ $status -eq 0 ] && echo "installed into $prefix; consumers build and give the known answers"
exit $status
