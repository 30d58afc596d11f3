#!/bin/sh
# deb_test.sh CPACK BUILD_DIR WORK_DIR LIST VERSION LINTIAN -- CONSUMER_ARGS...
#
# Makes the Debian packages of the native build BUILD_DIR with `cpack -G DEB` in WORK_DIR and
# checks them as a user of Debian meets them:
#   1. the three packages vexocrypt, libvexocrypt0 and libvexocrypt-dev, each holding the files
#      of its lines in LIST (package_files.txt: the libraries, the CMake package and the
#      pkg-config file in Debian's multiarch folder, each package's documents in its own);
#   2. their dependencies: libvexocrypt-dev on libvexocrypt0 of the same VERSION, the tool on
#      libvexocrypt0 exactly when it links libvexocrypt.so.0, the library on libc;
#   3. their control files: no maintainer scripts; libvexocrypt0 activates dpkg's ldconfig
#      trigger and has the shlibs line of its library's SONAME;
#   4. lintian (LINTIAN) finds no error and no warning in them;
#   5. dpkg installs the three into a throwaway root of its own (its --root, a database of
#      its own; the system's is never touched) and configures them;
#   6. the tool of the root runs, and the examples that libvexocrypt-dev ships are built
#      against the root and run (consumers.sh: find_package, and pkg-config with the root as
#      its sysroot), given CONSUMER_ARGS: EXAMPLES_DIR is left out, the rest as consumers.sh
#      takes them after it (CMAKE CC OBJDUMP EXPECTED_OUTPUT PKG_CONFIG CFLAGS LDFLAGS);
#   7. dpkg removes them again leaving nothing: no file, no package in state "rc";
#   8. the source tarball (cpack --config CPackSourceConfig.cmake) holds every file that git
#      tracks and nothing that git ignores, such as build folders (skipped outside a git work
#      tree).
set -eu
export LC_ALL=C
cpack=$1 build=$2 work=$3 list=$4 version=$5 lintian=$6
shift 6
[ "$1" = -- ] && shift
cmake=$1 cc=$2 objdump=$3 expected=$4
shift 4
. "$(dirname "$0")/package_checks.sh"

make_packages DEB
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null) || { echo "FAIL: dpkg-architecture (dpkg-dev) fails"; exit 1; }

# 1. The packages and their files.
arch=$(dpkg --print-architecture)
root=$work/root
debs=""
for package in vexocrypt libvexocrypt0 libvexocrypt-dev; do
  deb=$work/packages/${package}_${version}_${arch}.deb
  if [ ! -f "$deb" ]; then
    fail "not made: $(basename "$deb")"
    continue
  fi
  debs="$debs $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb: its Package field is not $package"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' >"$work/$package.packed"
  check_files "$package" "$work/$package.packed"
done
[ $status -eq 0 ] || exit $status
lib=$work/lib
dpkg-deb -x "$work/packages/libvexocrypt0_${version}_${arch}.deb" "$lib"

# 2. Dependencies.
depends_of() { dpkg-deb -f "$work/packages/${1}_${version}_${arch}.deb" Depends; }
case ", $(depends_of libvexocrypt-dev), " in
  *", libvexocrypt0 (= $version), "*) ;;
  *) fail "libvexocrypt-dev does not depend on libvexocrypt0 (= $version): $(depends_of libvexocrypt-dev)" ;;
esac
case "$(depends_of libvexocrypt0)" in
  *libc6*) ;;
  *) fail "libvexocrypt0 does not depend on libc6: $(depends_of libvexocrypt0)" ;;
esac
dpkg-deb -x "$work/packages/vexocrypt_${version}_${arch}.deb" "$work/tool"
if "$objdump" -p "$work/tool/usr/bin/vexocrypt" | grep -q 'NEEDED.*libvexocrypt'; then links=yes; else links=no; fi
case "$(depends_of vexocrypt)" in
  *libvexocrypt0*) depends=yes ;;
  *) depends=no ;;
esac
[ "$links" = "$depends" ] ||
  fail "the tool links libvexocrypt: $links, depends on libvexocrypt0: $depends ($(depends_of vexocrypt))"

# 3. Control files: the shared library's cache is dpkg's trigger's work, so no package has a
# maintainer script (one calling ldconfig duplicates the trigger, and a postrm keeps a removed
# package in state "rc").
for package in vexocrypt libvexocrypt0 libvexocrypt-dev; do
  want="control md5sums"
  [ "$package" = libvexocrypt0 ] && want="control md5sums shlibs triggers"
  got=$(dpkg-deb --ctrl-tarfile "$work/packages/${package}_${version}_${arch}.deb" | tar tf - |
    sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
  [ "$got" = "$want " ] || fail "$package: its control files are '$got', not '$want'"
done
dpkg-deb -e "$work/packages/libvexocrypt0_${version}_${arch}.deb" "$work/control"
[ "$(cat "$work/control/triggers")" = "activate-noawait ldconfig" ] ||
  fail "libvexocrypt0: its triggers file is not 'activate-noawait ldconfig': $(cat "$work/control/triggers")"
soname=$("$objdump" -p "$lib/usr/lib/$multiarch/libvexocrypt.so.$version" | awk '$1 == "SONAME" { print $2 }')
shlibs="${soname%.so.*} ${soname##*.so.} libvexocrypt0 (= $version)"
[ "$(cat "$work/control/shlibs")" = "$shlibs" ] ||
  fail "libvexocrypt0: its shlibs file is '$(cat "$work/control/shlibs")', not '$shlibs' (SONAME $soname)"

# 4. lintian: any error or warning fails.
# shellcheck disable=SC2086 # one word per package
if ! "$lintian" --fail-on error,warning $debs >"$work/lintian.log" 2>&1; then
  fail "lintian finds errors or warnings:"
fi
grep -E '^[EW]: ' "$work/lintian.log" || true

# 5. Installed by dpkg into a root of its own (as the user running the test; the dependencies
# on the system's libraries are not in that root's database).
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/status"
in_root() { dpkg --root="$root" --log=/dev/null --force-not-root "$@" >>"$work/dpkg.log" 2>&1; }
states() { dpkg-query --admindir="$admin" -W -f='${Package} ${db:Status-Abbrev}\n' 2>/dev/null | sed 's/ *$//' | sort; }
# shellcheck disable=SC2086 # one word per package
in_root --force-depends -i $debs || { fail "dpkg -i fails in $root:"; cat "$work/dpkg.log"; }
got=$(states | tr '\n' ' ')
[ "$got" = "libvexocrypt-dev ii libvexocrypt0 ii vexocrypt ii " ] ||
  fail "installed by dpkg, the packages' states are '$got', not ii each"

# 6. The tool and the examples from the root.
"$root/usr/bin/vexocrypt" --version >"$work/version.out" 2>&1 || fail "the packaged tool does not run"
grep -q "$version" "$work/version.out" || fail "the packaged tool's --version does not name $version"
CONSUMER_LIBDIR=lib/$multiarch sh "$(dirname "$0")/consumers.sh" "$root/usr" "$root" \
  "$root/usr/share/doc/libvexocrypt-dev/examples" "$work/consumers" "$cmake" "$cc" "$objdump" "$expected" "$@" ||
  status=1

# 7. Removed by dpkg: no package left in any state (a package with a postrm would stay "rc"),
# no file left of them.
in_root --remove libvexocrypt-dev vexocrypt libvexocrypt0 || { fail "dpkg --remove fails in $root:"; cat "$work/dpkg.log"; }
left=$(states | tr '\n' ' ')
[ -z "$left" ] || fail "removed by dpkg, the packages are still there: $left"
[ -z "$(find "$root/usr" ! -type d 2>/dev/null)" ] || { fail "removed by dpkg, files are left:"; find "$root/usr" ! -type d; }

# 8. The source tarball.
source=$(cd "$(dirname "$0")/../.." && pwd)
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$build" && "$cpack" -G TGZ --config CPackSourceConfig.cmake -B "$work/source") >"$work/source.log" 2>&1 ||
    { cat "$work/source.log"; exit 1; }
  tar tzf "$work/source/vexocrypt-$version-Source.tar.gz" | grep -v '/$' | sed "s|^vexocrypt-$version-Source/||" |
    sort >"$work/source.packed"
  git -C "$source" ls-files | sort >"$work/source.tracked"
  comm -23 "$work/source.tracked" "$work/source.packed" >"$work/source.missing"
  [ ! -s "$work/source.missing" ] || { fail "the source tarball leaves out tracked files:"; cat "$work/source.missing"; }
  if (cd "$source" && git check-ignore --no-index --stdin) <"$work/source.packed" >"$work/source.ignored"; then
    fail "the source tarball holds files that git ignores:"
    cat "$work/source.ignored"
  fi
else
  echo "not a git work tree: the source tarball is not checked"
fi

[ $status -eq 0 ] && echo "Debian packages in $work/packages: files, control files, dependencies, lintian, dpkg and consumers as expected"
exit $status
