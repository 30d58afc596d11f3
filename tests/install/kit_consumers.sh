#!/bin/sh
# kit_consumers.sh KIT WORK CMAKE CC PKG_CONFIG OBJDUMP WINE_RUN C_OUTPUT HOST_OUTPUT [FPC_DIR]
#
# Builds the examples of the unpacked Windows kit KIT outside the tree, as README-windows.txt
# says: its "  $ " command lines (a trailing "\" continues one), run in order in KIT, gcc
# being CC, pkg-config PKG_CONFIG (which reads only the kit's lib/pkgconfig there), cmake
# CMAKE with a toolchain file for CC, fpc the i386-win32 cross compiler of FPC_DIR (built by
# tests/pascal; without it the Free Pascal host is left out, and said so). Then runs each
# program under Wine in a fresh folder that holds the program and only the kit's DLLs it needs,
# after checking that it imports no other DLL but Windows' own; its output must be C_OUTPUT
# (the C programs) or HOST_OUTPUT (the hosts of VexoCryptFile.dll), line ends aside.
set -u
export LC_ALL=C
kit=$1 work=$2 cmake=$3 cc=$4 pkg_config=$5 objdump=$6 wine_run=$7 c_output=$8 host_output=$9
shift 9
fpc_dir=${1:-}
status=0
fail() { echo "FAIL: $*"; status=1; }
. "$(dirname "$0")/../dll/pe_tables.sh"
unset WINEPATH || true
mkdir -p "$work"

# A toolchain file for the consumer: CC for 32-bit Windows, libraries and headers from its
# root only; find_package also looks where CMAKE_PREFIX_PATH says (the kit).
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
EOF

# The README's commands, a continued one joined, each with the tools of this machine.
fpc="$fpc_dir/ppc386 -Twin32 -Pi386 -Fu$fpc_dir/src/rtl/units/i386-win32 -XPi686-w64-mingw32- -l- -vew"
sed 's/\r$//' "$kit/README-windows.txt" | awk '
  /^  \$ / { line = substr($0, 5); while (line ~ /\\$/ && (getline next_line) > 0) { sub(/\\$/, "", line);
             sub(/^ */, "", next_line); line = line next_line } print line }' >"$work/commands"
[ -s "$work/commands" ] || fail "no command lines in README-windows.txt"
while IFS= read -r command; do
  case $command in
    "fpc "*)
      if [ -z "$fpc_dir" ]; then
        echo "no Free Pascal cross compiler: left out: $command"
        continue
      fi ;;
  esac
  run=$(printf '%s\n' "$command" | sed -e "s|^gcc |$cc |" -e "s|pkg-config |$pkg_config |g" \
    -e "s|^cmake -S |$cmake -DCMAKE_TOOLCHAIN_FILE=$work/toolchain.cmake -S |" -e "s|^cmake |$cmake |" \
    -e "s|^fpc |$fpc |")
  echo "\$ $command" >>"$work/commands.log"
  if ! (cd "$kit" && sh -c "$run") >>"$work/commands.log" 2>&1; then
    fail "README-windows.txt: this command fails: $command"
    tail -n 30 "$work/commands.log"
  fi
done <"$work/commands"

# Each program in a fresh folder with the kit's DLLs it needs, and nothing else.
try() {  # program expected-output dll...
  program=$1 expected=$2
  shift 2
  name=$(echo "${program#"$kit"/}" | sed -e 's|\.exe$||' -e 's|/|-|g')
  if [ ! -f "$program" ]; then
    fail "not built: ${program#"$kit"/}"
    return
  fi
  for dll in $(imports "$program" | awk '{ print $1 }' | sort -u); do
    is_system_dll "$dll" && continue
    needed=0
    for own in "$@"; do [ "$(echo "$dll" | tr 'A-Z' 'a-z')" = "$(echo "$own" | tr 'A-Z' 'a-z')" ] && needed=1; done
    [ $needed = 1 ] || fail "${program#"$kit"/} imports $dll"
  done
  dir=$work/run-$name
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$program" "$dir/"
  for own in "$@"; do cp "$kit/bin/$own" "$dir/"; done
  if ! (cd "$dir" && "$wine_run" "./$(basename "$program")" </dev/null >"$work/$name.out" 2>"$work/$name.err"); then
    fail "${program#"$kit"/} does not run with ${*:-no DLL} beside it: $(cat "$work/$name.err")"
  fi
  tr -d '\r' <"$work/$name.out" | diff -u "$expected" - || fail "${program#"$kit"/}: output differs from $expected"
}
for program in vexocrypt_example vexocrypt_example_pc examples-build/vexocrypt_example; do
  try "$kit/$program.exe" "$c_output"
done
for program in vexocrypt_example_dll examples-build/vexocrypt_example_dll; do
  try "$kit/$program.exe" "$c_output" vexocrypt.dll
done
hosts="vexo_win32_host examples-build/vexo_win32_host"
[ -n "$fpc_dir" ] && hosts="$hosts vexo_fpc_host"
for program in $hosts; do
  try "$kit/$program.exe" "$host_output" VexoCryptFile.dll borlndmm.dll
done

[ $status -eq 0 ] && echo "the kit's examples build by README-windows.txt and run with only the kit's DLLs"
exit $status
