# Sourced by deb_test.sh and zip_test.sh, which set $cpack, $build (the build folder), $work,
# $list (package_files.txt) and $version (and $multiarch, Debian's multiarch triplet, for the
# Debian packages): a fresh $work, the failure count, the packages made, and the check of a
# package's files against its lines in the list.
status=0
fail() { echo "FAIL: $*"; status=1; }
rm -rf "$work"
mkdir -p "$work"

# make_packages GENERATOR: cpack -G GENERATOR in the build folder, into $work/packages.
make_packages() {
  (cd "$build" && "$cpack" -G "$1" -B "$work/packages") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
}

# check_files PACKAGE ACTUAL: ACTUAL holds the package's files, one path a line, any order.
check_files() {
  grep -v '^#' "$list" | awk -v p="$1" '$1 == p { print $2 }' | sed -e "s/@VERSION@/$version/g" -e "s/@MULTIARCH@/${multiarch:-}/g" |
    LC_ALL=C sort >"$work/$1.expected"
  LC_ALL=C sort "$2" >"$work/$1.files"
  if [ ! -s "$work/$1.expected" ]; then
    fail "$1: no lines in $list"
  elif ! diff -u "$work/$1.expected" "$work/$1.files"; then
    fail "$1: its files differ from its lines in $list (- listed, + packed)"
  fi
}
