#!/bin/bash
# Checks a built Debian package of the program without installing it:
#   tools/check_deb.sh build/morvelant_<version>_amd64.deb
# its files (the binary, the man page, the copyright file, the changelog and
# the lintian override, nothing else), a Depends line
# that names libc6, and the binary unpacked from it: the usage line with
# status 255, and one 16x8 frame converted to the bytes it must give.
set -eu
deb=$(readlink -f "$1")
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

depends=$(dpkg-deb -f "$deb" Depends)
libc6='(^|[ ,])libc6([ :(,]|$)'
[[ "$depends" =~ $libc6 ]] || fail "Depends does not name libc6: $depends"

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin/morvelant"
file -b "$bin" | grep -q ', stripped' || fail "the binary is not stripped"
gzip -t "$work/root/usr/share/man/man1/morvelant.1.gz" || fail "the man page is not gzip"

status=0
"$bin" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 255 ] || fail "usage status $status, not 255"
[ "$(cat "$work/err")" = "usage: morvelant <horz> <vert> <infile>" ] || fail "usage line: $(cat "$work/err")"

# Luma 0x10, first chroma 0x80, second 0xF0: flat planes pass the filter
# unchanged, so every pixel pair is 80 10 F0 10.
mkdir "$work/run"
{ printf '\x10%.0s' $(seq 128); printf '\x80%.0s' $(seq 32); printf '\xf0%.0s' $(seq 32); } >"$work/run/in.yuv"
(cd "$work/run" && "$bin" 16 8 in.yuv) || fail "the conversion failed"
for _ in $(seq 64); do printf '\x80\x10\xf0\x10'; done >"$work/want.yuv"
cmp -s "$work/run/test0000.yuv" "$work/want.yuv" || fail "test0000.yuv is not the converted frame"
[ ! -e "$work/run/test0001.yuv" ] || fail "a second frame was written"
echo "check_deb: $(basename "$deb") holds the binary and its documents, depends on $depends, and converts"
