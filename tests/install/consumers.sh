#!/bin/sh
# consumers.sh PREFIX SYSROOT EXAMPLES_DIR WORK_DIR CMAKE CC OBJDUMP EXPECTED_OUTPUT PKG_CONFIG CFLAGS LDFLAGS
#
# Builds and runs consumers of an installed vexocrypt whose files are under PREFIX: PREFIX is
# where they were installed to, or, when SYSROOT is not empty, SYSROOT followed by the prefix
# they were installed to (a package unpacked into SYSROOT, its pkg-config file naming /usr):
#   1. find_package: EXAMPLES_DIR configured and built on its own against PREFIX, the example
#      linked to vexocrypt::vexocrypt and to vexocrypt::vexocrypt_static (which must not need
#      libvexocrypt.so at run time);
#   2. pkg-config: the flags name PREFIX's folders; the C example compiled with
#      `CC ... $(pkg-config --cflags --libs vexocrypt)`, and statically with --static (skipped
#      when PKG_CONFIG is empty);
# and runs each program, whose output must equal EXPECTED_OUTPUT (the "abc" configuration
# string and a file, with their known answers). CFLAGS and LDFLAGS are the build's own, passed
# on to the consumers (a sanitized library needs sanitized programs). The libraries, the CMake
# package and the pkg-config file are in PREFIX/lib, or in PREFIX/$CONSUMER_LIBDIR when that
# is set (lib/<triplet> in the Debian packages).
set -eu
export LC_ALL=C
prefix=$1 sysroot=$2 examples=$3 work=$4 cmake=$5 cc=$6 objdump=$7 expected=$8
shift 8
pkg_config=${1:-} cflags=${2:-} ldflags=${3:-}
status=0
fail() { echo "FAIL: $*"; status=1; }
mkdir -p "$work"
libdir=$prefix/${CONSUMER_LIBDIR:-lib}
# The library's folder, for programs that link the shared library without a run path.
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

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

# 1. find_package.
if "$cmake" -S "$examples" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
     >"$work/consumer.log" 2>&1 &&
   "$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  grep -q "$libdir/cmake/vexocrypt" "$work/consumer/CMakeCache.txt" ||
    fail "the consumer did not find the installed package"
  run find_package_shared "$work/consumer/vexocrypt_example"
  run find_package_static "$work/consumer/vexocrypt_example_static"
  check_static find_package_static "$work/consumer/vexocrypt_example_static"
else
  cat "$work/consumer.log"
  fail "the consumer of the CMake package does not build"
fi

# 2. pkg-config, looking at the prefix only.
if [ -n "$pkg_config" ]; then
  export PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
  unset PKG_CONFIG_PATH || true
  if [ -n "$sysroot" ]; then export PKG_CONFIG_SYSROOT_DIR="$sysroot"; fi
  # The flags as words (pkg-config may end with a space).
  # shellcheck disable=SC2046 # the flags are separate words
  flags_of() { set -- $("$pkg_config" "$@" vexocrypt); echo "$*"; }
  for check in "--cflags|-I$prefix/include" "--libs|-L$libdir -lvexocrypt"; do
    got=$(flags_of "${check%%|*}")
    [ "$got" = "${check#*|}" ] || fail "pkg-config ${check%%|*} gives '$got', not '${check#*|}'"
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

exit $status
