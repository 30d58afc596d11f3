#!/bin/sh
# build_fpc_win32.sh DEST: builds Free Pascal's i386-win32 cross compiler and its run-time units
# from Debian's fpc-source into DEST, offline. Debian ships the native compiler (ppcx64) and the
# sources, but no cross compiler for 32-bit Windows. Afterwards:
#   DEST/ppc386                       a Linux program emitting i386 code
#   DEST/src/rtl/units/i386-win32/    the run-time units for win32
# Compile with: DEST/ppc386 -Twin32 -Pi386 -FuDEST/src/rtl/units/i386-win32 -XPi686-w64-mingw32- ...
# Needs fp-compiler-3.2.2, fp-utils-3.2.2 (fpcmake), fpc-source-3.2.2, binutils-mingw-w64-i686.
set -eu
dest=$1
version=3.2.2
src=/usr/share/fpcsrc/$version
msg=/usr/lib/x86_64-linux-gnu/fpc/$version/msg
for need in "$src/compiler" "$src/rtl" "$msg"; do
  [ -d "$need" ] || { echo "build_fpc_win32.sh: $need missing (install fpc-source-$version, fp-compiler-$version)" >&2; exit 1; }
done
host_fpc=$(command -v ppcx64) || { echo "build_fpc_win32.sh: ppcx64 missing" >&2; exit 1; }
command -v fpcmake >/dev/null || { echo "build_fpc_win32.sh: fpcmake missing (fp-utils-$version)" >&2; exit 1; }

rm -rf "$dest/src"
mkdir -p "$dest/src"
cp -R "$src/compiler" "$src/rtl" "$dest/src/"
cd "$dest/src"
# Debian's copy leaves out the compiler's message files and the i386 Makefile fragment.
mkdir -p compiler/msg
cp "$msg"/*.msg compiler/msg/
printf '%s\n' 'CPUNAMES=i386 math set setjump setjumph' 'CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))' \
  >rtl/i386/makefile.cpu
(cd compiler && fpcmake -Tall -r -q)
(cd rtl && fpcmake -Tall -r -q)
make -C compiler compiler PPC_TARGET=i386 FPC="$host_fpc" >"$dest/compiler.log" 2>&1 ||
  { tail -n 30 "$dest/compiler.log" >&2; exit 1; }
cp compiler/ppc386 "$dest/ppc386.new"
make -C rtl/win32 all CPU_TARGET=i386 OS_TARGET=win32 FPC="$dest/ppc386.new" BINUTILSPREFIX=i686-w64-mingw32- \
  >"$dest/rtl.log" 2>&1 || { tail -n 30 "$dest/rtl.log" >&2; exit 1; }
# The compiler's objects are not needed again (about 55 MB).
rm -rf compiler
# Last, so that DEST/ppc386 stands only for a complete build.
mv "$dest/ppc386.new" "$dest/ppc386"
