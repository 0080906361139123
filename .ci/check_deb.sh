#!/bin/bash
# Checks a built Debian package of the program without installing it:
#   .ci/check_deb.sh build/morvelant_<version>_amd64.deb
#   .ci/check_deb.sh build-arm64/morvelant_<version>_arm64.deb qemu-aarch64 -L /usr/aarch64-linux-gnu
# its files (the binary, the man page, the copyright file, the changelog and
# the lintian override, nothing else), the version and architecture of its
# name in its fields and in the changelog, a Depends line that names libc6,
# lintian's verdict (nothing but the overridden tags, none of them unused),
# and the binary unpacked from it: stripped as Debian strips, hardened as
# hardening-check sees it, the usage line with status 255, and one 16x8
# frame converted to the bytes it must give. Any further arguments run the
# binary, for one built for another processor.
set -eu
deb=$(readlink -f "$1")
shift
run=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

want="./usr/
./usr/bin/
./usr/bin/morvelant
./usr/share/
./usr/share/doc/
./usr/share/doc/morvelant/
./usr/share/doc/morvelant/changelog.gz
./usr/share/doc/morvelant/copyright
./usr/share/lintian/
./usr/share/lintian/overrides/
./usr/share/lintian/overrides/morvelant
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/morvelant.1.gz"
got=$(dpkg-deb -c "$deb" | awk '{print $6}')
[ "$got" = "$want" ] || fail "unexpected contents:
$got"

name=$(basename "$deb" .deb)
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$name" = "morvelant_${version}_${arch}" ] || fail "$name.deb holds version $version for $arch"

depends=$(dpkg-deb -f "$deb" Depends)
libc6='(^|[ ,])libc6([ :(,]|$)'
[[ "$depends" =~ $libc6 ]] || fail "Depends does not name libc6: $depends"

dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/morvelant"
bin="$work/root/usr/bin/morvelant"
# What Debian's strip removes: the symbol table and its names, every kind
# of debugging information, and the compiler's .comment.
sections=$(readelf -S -W "$bin" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
unstripped=$(grep -xE '\.(symtab|strtab|comment|z?debug_.*)' <<<"$sections" || true)
[ -z "$unstripped" ] || fail "the binary is not stripped as Debian strips: it has" $unstripped
# hardening-check reads control-flow protection only from the x86 property
# note, never for AArch64, and Debian 12's C library start files carry no
# such note, so the linker leaves it off every binary; CI checks the
# program's objects for it instead.
hardening-check --nocfprotection "$bin" || fail "the binary is not hardened"
gzip -t "$work/root/usr/share/man/man1/morvelant.1.gz" || fail "the man page is not gzip"
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not machine-readable"
top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
[[ "$top" == "morvelant ($version) "* ]] || fail "the changelog begins with $top"
lintian --fail-on error,warning,info --display-info "$deb" || fail "lintian has more to say than the overrides allow"

status=0
"${run[@]}" "$bin" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 255 ] || fail "usage status $status, not 255"
[ "$(cat "$work/err")" = "usage: morvelant <horz> <vert> <infile>" ] || fail "usage line: $(cat "$work/err")"

# Luma 0x10, first chroma 0x80, second 0xF0: flat planes pass the filter
# unchanged, so every pixel pair is 80 10 F0 10.
mkdir "$work/run"
{ printf '\x10%.0s' $(seq 128); printf '\x80%.0s' $(seq 32); printf '\xf0%.0s' $(seq 32); } >"$work/run/in.yuv"
(cd "$work/run" && "${run[@]}" "$bin" 16 8 in.yuv) || fail "the conversion failed"
for _ in $(seq 64); do printf '\x80\x10\xf0\x10'; done >"$work/want.yuv"
cmp -s "$work/run/test0000.yuv" "$work/want.yuv" || fail "test0000.yuv is not the converted frame"
[ ! -e "$work/run/test0001.yuv" ] || fail "a second frame was written"
echo "check_deb: $name.deb holds the stripped, hardened binary and its documents, satisfies lintian, depends on $depends, and converts"
