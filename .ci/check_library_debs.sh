#!/bin/bash
# Checks the built Debian packages of the library without installing them:
#   .ci/check_library_debs.sh FOLDER amd64
#   .ci/check_library_debs.sh FOLDER arm64 qemu-aarch64
# where FOLDER holds libmorvelant1_<version>_<arch>.deb and
# libmorvelant-dev_<version>_<arch>.deb of one build. Each package's
# files, nothing else, under the architecture's multiarch folder; its
# Architecture, Multi-Arch: same and Section; the shared library's
# Depends on the C library alone, unqualified, and the -dev package's on
# the shared library of its own version; lintian's verdict on both. The
# shared library's dynamic symbols: the version node and the functions of
# convert/morvelant.map, nothing more. Then, on the two unpacked into one
# tree, tests/consumer/consumer.c built with the architecture's compiler
# through pkg-config, through find_package and against the static
# library, each run (under the emulator that further arguments name, on
# the architecture's multiarch C library) on the unpacked shared library;
# natively, the autopkgtest debian/tests/library too.
set -euo pipefail
shopt -s inherit_errexit
folder=$(readlink -f "$1")
arch=$2
shift 2
run=("$@")
repo=$(dirname "$(readlink -f "$0")")/..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_library_debs: $*" >&2; exit 1; }

triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
gnu_type=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
lib=$(echo "$folder"/libmorvelant1_*_"$arch".deb)
dev=$(echo "$folder"/libmorvelant-dev_*_"$arch".deb)
[ -f "$lib" ] || fail "no libmorvelant1 package for $arch in $folder"
[ -f "$dev" ] || fail "no libmorvelant-dev package for $arch in $folder"
version=$(dpkg-deb -f "$lib" Version)

contents() { # package deb: its paths, with the multiarch folder as TRIPLET and the version as VERSION
  dpkg-deb -c "$2" | awk '{print $6}' | sed "s|/$triplet/|/TRIPLET/|; s|\.so\.${version//./\\.}\$|.so.VERSION|" | sort >"$work/$1.got"
  sort >"$work/$1.want"
  cmp -s "$work/$1.want" "$work/$1.got" || fail "$1's contents are not as they must be:
$(diff "$work/$1.want" "$work/$1.got")"
}
contents libmorvelant1 "$lib" <<'EOF'
./
./usr/
./usr/lib/
./usr/lib/TRIPLET/
./usr/lib/TRIPLET/libmorvelant.so.1
./usr/lib/TRIPLET/libmorvelant.so.VERSION
./usr/share/
./usr/share/doc/
./usr/share/doc/libmorvelant1/
./usr/share/doc/libmorvelant1/changelog.gz
./usr/share/doc/libmorvelant1/copyright
./usr/share/lintian/
./usr/share/lintian/overrides/
./usr/share/lintian/overrides/libmorvelant1
EOF
contents libmorvelant-dev "$dev" <<'EOF'
./
./usr/
./usr/include/
./usr/include/morvelant.h
./usr/include/morvelant_version.h
./usr/lib/
./usr/lib/TRIPLET/
./usr/lib/TRIPLET/cmake/
./usr/lib/TRIPLET/cmake/morvelant/
./usr/lib/TRIPLET/cmake/morvelant/morvelant-config-version.cmake
./usr/lib/TRIPLET/cmake/morvelant/morvelant-config.cmake
./usr/lib/TRIPLET/cmake/morvelant/morvelant-targets-none.cmake
./usr/lib/TRIPLET/cmake/morvelant/morvelant-targets.cmake
./usr/lib/TRIPLET/libmorvelant.a
./usr/lib/TRIPLET/libmorvelant.so
./usr/lib/TRIPLET/pkgconfig/
./usr/lib/TRIPLET/pkgconfig/morvelant.pc
./usr/share/
./usr/share/doc/
./usr/share/doc/libmorvelant-dev/
./usr/share/doc/libmorvelant-dev/changelog.gz
./usr/share/doc/libmorvelant-dev/copyright
./usr/share/lintian/
./usr/share/lintian/overrides/
./usr/share/lintian/overrides/libmorvelant-dev
./usr/share/man/
./usr/share/man/man3/
./usr/share/man/man3/morvelant.3.gz
EOF

for deb in "$lib" "$dev"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "${deb##*/} is not for $arch"
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "${deb##*/} is not Multi-Arch: same"
done
[ "$(dpkg-deb -f "$lib" Section)" = libs ] || fail "libmorvelant1 is not in section libs"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "libmorvelant-dev is not in section libdevel"
lib_depends=$(dpkg-deb -f "$lib" Depends)
[[ $lib_depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "libmorvelant1 depends on $lib_depends, not on libc6 alone"
dev_depends=$(dpkg-deb -f "$dev" Depends)
[ "$dev_depends" = "libmorvelant1 (= $version)" ] || fail "libmorvelant-dev depends on $dev_depends"
lintian --fail-on error,warning,info,pedantic --pedantic --display-info "$lib" "$dev" ||
  fail "lintian has more to say than the overrides allow"

root=$work/root
dpkg-deb -x "$lib" "$root"
dpkg-deb -x "$dev" "$root"
libdir=$root/usr/lib/$triplet
node=$(awk 'NR == 1 {print $1}' "$repo/convert/morvelant.map")
{
  echo "A $node"
  sed -n '/global:/,/local:/s/^ *\([a-z_0-9]*\);$/T \1@@'"$node"'/p' "$repo/convert/morvelant.map"
} | sort >"$work/symbols.want"
[ "$(wc -l <"$work/symbols.want")" -gt 1 ] || fail "convert/morvelant.map names no function"
"$gnu_type-nm" -D --defined-only "$libdir/libmorvelant.so.1" | awk '{print $2, $3}' | sort >"$work/symbols.got"
cmp -s "$work/symbols.want" "$work/symbols.got" || fail "the shared library exports other symbols than the map's:
$(diff "$work/symbols.want" "$work/symbols.got")"

consumer=$repo/tests/consumer/consumer.c
export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs morvelant)
# shellcheck disable=SC2086 # the flags are words
"$gnu_type-gcc" -std=c99 -Wall -Wextra -Werror -pedantic "$consumer" $flags -o "$work/by_pkg_config"
cmake -S "$repo/tests/consumer" -B "$work/consumer" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_C_COMPILER="$gnu_type-gcc" \
  -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$gnu_type-gcc" -std=c99 -I"$root/usr/include" "$consumer" "$libdir/libmorvelant.a" -o "$work/static"
needed=$(readelf -d -W "$work/static")
# The C library, as every consumer loads it, first: an empty list would
# show no libmorvelant either.
grep -q 'NEEDED.*\[libc\.so\.6\]' <<<"$needed" || fail "the static consumer's needed libraries do not show the C library"
! grep -q 'NEEDED.*libmorvelant' <<<"$needed" || fail "the static consumer loads libmorvelant"
for program in "$work/by_pkg_config" "$work/consumer/consumer" "$work/static"; do
  LD_LIBRARY_PATH=$libdir "${run[@]}" "$program" >/dev/null || fail "${program#"$work"/} does not convert"
done
if [ ${#run[@]} -eq 0 ]; then
  loaded=$(LD_LIBRARY_PATH=$libdir ldd "$work/by_pkg_config")
  grep -qF "$libdir/libmorvelant.so.1" <<<"$loaded" || fail "the consumer did not load the unpacked library"
  (cd "$repo" && LD_LIBRARY_PATH=$libdir AUTOPKGTEST_TMP=$(mktemp -d -p "$work") debian/tests/library) ||
    fail "the autopkgtest library failed"
fi
echo "check_library_debs: libmorvelant1 and libmorvelant-dev $version for $arch hold their files, depend on" \
  "$lib_depends and libmorvelant1 (= $version), satisfy lintian, export only the map's symbols, and a C program" \
  "builds against them three ways and converts"
