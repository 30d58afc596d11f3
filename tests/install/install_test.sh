#!/bin/sh
# install_test.sh CMAKE BUILD_DIR EXAMPLES_DIR WORK_DIR CC OBJDUMP EXPECTED_OUTPUT TOOL PKG_CONFIG CFLAGS LDFLAGS
#
# Installs the build BUILD_DIR into a fresh prefix under WORK_DIR and checks the installed
# copy the way a user meets it:
#   1. the layout: header, both libraries, the CMake package, the pkg-config file, the
#      documents under share/doc/vexocrypt, and the tool bin/vexocrypt with its bash and zsh
#      completions when TOOL is 1;
#   2. find_package: EXAMPLES_DIR configured and built on its own against the prefix, the
#      example linked to vexocrypt::vexocrypt and to vexocrypt::vexocrypt_static (which must
#      not need libvexocrypt.so at run time);
#   3. pkg-config: the C example compiled with `CC ... $(pkg-config --cflags --libs vexocrypt)`,
#      and statically with --static; the flags name the prefix, and name nothing for a copy
#      installed to /usr (under a DESTDIR), whose folders the compiler searches by itself
#      (skipped when PKG_CONFIG is empty);
# and runs each program, whose output must equal EXPECTED_OUTPUT (the "abc" configuration
# string and a file, with their known answers). CFLAGS and LDFLAGS are the build's own, passed
# on to the consumers (a sanitized library needs sanitized programs).
set -eu
export LC_ALL=C
cmake=$1 build=$2 examples=$3 work=$4 cc=$5 objdump=$6 expected=$7 tool=$8
shift 8
pkg_config=${1:-} cflags=${2:-} ldflags=${3:-}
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

# Runs a program in a fresh folder and compares its output with the known one.
run() {  # name program
  mkdir -p "$work/run-$1"
  if ! (cd "$work/run-$1" && "$2" </dev/null >"$work/$1.out"); then
    fail "$1: $2 exited with failure"
    cat "$work/$1.out"
    return
  fi
  diff -u "$expected" "$work/$1.out" || fail "$1: output differs from $expected"
}

# No NEEDED entry for libvexocrypt: the core is inside the static library.
check_static() {  # name program
  if "$objdump" -p "$2" | grep -q 'NEEDED.*libvexocrypt'; then
    fail "$1 needs libvexocrypt.so at run time"
  fi
}

# 2. find_package.
if "$cmake" -S "$examples" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
     >"$work/consumer.log" 2>&1 &&
   "$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  grep -q "$prefix/lib/cmake/vexocrypt" "$work/consumer/CMakeCache.txt" ||
    fail "the consumer did not find the installed package"
  run find_package_shared "$work/consumer/vexocrypt_example"
  run find_package_static "$work/consumer/vexocrypt_example_static"
  check_static find_package_static "$work/consumer/vexocrypt_example_static"
else
  cat "$work/consumer.log"
  fail "the consumer of the CMake package does not build"
fi

# 3. pkg-config, looking at the prefix only.
if [ -n "$pkg_config" ]; then
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  unset PKG_CONFIG_PATH || true
  libdir=$("$pkg_config" --variable=libdir vexocrypt)
  # The flags of the prefix, and of a copy in /usr, as words (pkg-config may end with a space).
  # shellcheck disable=SC2046 # the flags are separate words
  flags_of() { set -- $("$pkg_config" "$@" vexocrypt); echo "$*"; }
  for check in "--cflags|-I$prefix/include" "--libs|-L$prefix/lib -lvexocrypt"; do
    got=$(flags_of "${check%%|*}")
    [ "$got" = "${check#*|}" ] || fail "pkg-config ${check%%|*} gives '$got', not '${check#*|}'"
  done
  DESTDIR="$work/destdir" "$cmake" --install "$build" --prefix /usr >"$work/install-usr.log" ||
    { cat "$work/install-usr.log"; exit 1; }
  for check in "--cflags|" "--libs|-lvexocrypt"; do
    got=$(PKG_CONFIG_LIBDIR="$work/destdir/usr/lib/pkgconfig" flags_of "${check%%|*}")
    [ "$got" = "${check#*|}" ] || fail "installed to /usr: pkg-config ${check%%|*} gives '$got', not '${check#*|}'"
  done
  # shellcheck disable=SC2046,SC2086 # the flags are separate words
  if "$cc" $cflags -o "$work/pc_shared" "$examples/c/vexocrypt_example.c" $("$pkg_config" --cflags --libs vexocrypt) \
       -Wl,-rpath,"$libdir" $ldflags; then
    run pkg_config_shared "$work/pc_shared"
  else
    fail "the C example does not build with pkg-config --cflags --libs vexocrypt"
  fi
  # shellcheck disable=SC2046,SC2086
  if "$cc" $cflags -o "$work/pc_static" "$examples/c/vexocrypt_example.c" $("$pkg_config" --cflags vexocrypt) \
       -Wl,-Bstatic $("$pkg_config" --static --libs vexocrypt) -Wl,-Bdynamic $ldflags; then
    run pkg_config_static "$work/pc_static"
    check_static pkg_config_static "$work/pc_static"
  else
    fail "the C example does not build with pkg-config --static --libs vexocrypt"
  fi
else
  echo "pkg-config not found: its part is skipped"
fi

[ $status -eq 0 ] && echo "installed into $prefix; consumers build and give the known answers"
exit $status
