# Sourced by deb_test.sh and zip_test.sh: the check of a package's files against its lines in
# package_files.txt. Needs $list (package_files.txt), $version, $work and a fail function.

# check_files PACKAGE ACTUAL: ACTUAL holds the package's files, one path a line, any order.
check_files() {
  grep -v '^#' "$list" | awk -v p="$1" '$1 == p { print $2 }' | sed "s/@VERSION@/$version/g" |
    LC_ALL=C sort >"$work/$1.expected"
  LC_ALL=C sort "$2" >"$work/$1.files"
  if [ ! -s "$work/$1.expected" ]; then
    fail "$1: no lines in $list"
  elif ! diff -u "$work/$1.expected" "$work/$1.files"; then
    fail "$1: its files differ from its lines in $list (- listed, + packed)"
  fi
}
