#!/bin/sh
# deb_test.sh CPACK BUILD_DIR WORK_DIR LIST VERSION LINTIAN -- CONSUMER_ARGS...
#
# Makes the Debian packages of the native build BUILD_DIR with `cpack -G DEB` in WORK_DIR and
# checks them as a user of Debian meets them:
#   1. the three packages vexocrypt, libvexocrypt0 and libvexocrypt-dev, each holding the files
#      of its lines in LIST (package_files.txt), unpacked together into a throwaway root;
#   2. their dependencies: libvexocrypt-dev on libvexocrypt0 of the same VERSION, the tool on
#      libvexocrypt0 exactly when it links libvexocrypt.so.0, the library on libc;
#   3. lintian (LINTIAN) finds no error in them;
#   4. the tool of the root runs, and the examples that libvexocrypt-dev ships are built
#      against the root and run (consumers.sh: find_package, and pkg-config with the root as
#      its sysroot), given CONSUMER_ARGS: EXAMPLES_DIR is left out, the rest as consumers.sh
#      takes them after it (CMAKE CC OBJDUMP EXPECTED_OUTPUT PKG_CONFIG CFLAGS LDFLAGS);
#   5. the source tarball (cpack --config CPackSourceConfig.cmake) holds every file that git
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
  dpkg -x "$deb" "$root"
done
[ $status -eq 0 ] || exit $status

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
if "$objdump" -p "$root/usr/bin/vexocrypt" | grep -q 'NEEDED.*libvexocrypt'; then links=yes; else links=no; fi
case "$(depends_of vexocrypt)" in
  *libvexocrypt0*) depends=yes ;;
  *) depends=no ;;
esac
[ "$links" = "$depends" ] ||
  fail "the tool links libvexocrypt: $links, depends on libvexocrypt0: $depends ($(depends_of vexocrypt))"

# 3. lintian: errors fail, warnings are shown.
# shellcheck disable=SC2086 # one word per package
if ! "$lintian" --fail-on error $debs >"$work/lintian.log" 2>&1; then
  fail "lintian finds errors"
fi
grep -E '^[EW]: ' "$work/lintian.log" || true

# 4. The tool and the examples from the root.
"$root/usr/bin/vexocrypt" --version >"$work/version.out" 2>&1 || fail "the packaged tool does not run"
grep -q "$version" "$work/version.out" || fail "the packaged tool's --version does not name $version"
sh "$(dirname "$0")/consumers.sh" "$root/usr" "$root" "$root/usr/share/doc/vexocrypt/examples" "$work/consumers" \
  "$cmake" "$cc" "$objdump" "$expected" "$@" || status=1

# 5. The source tarball.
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

[ $status -eq 0 ] && echo "Debian packages in $work/packages: files, dependencies, lintian and consumers as expected"
exit $status
