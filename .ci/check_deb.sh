#!/bin/bash
# Checks a built Debian package of the program without installing it:
#   .ci/check_deb.sh ../morvelant_<version>_amd64.deb amd64
#   .ci/check_deb.sh ../morvelant_<version>_arm64.deb arm64 qemu-aarch64
# its files (the binary, the man page, the copyright file, the changelog and
# the lintian override, nothing else), the version and architecture of its
# name in its fields and in the changelog, the architecture it was built
# for, a Depends line that names libc6 and no cross toolchain's package and
# no architecture qualifier, the licence as LICENSE has it, lintian's
# verdict (nothing but the overridden tags, none of them unused), and the
# binary unpacked from it: nothing loaded but the C library, stripped as
# Debian strips, hardened as hardening-check sees it and with stack-clash
# probes on amd64, the usage line with status 255, and one 16x8 frame
# converted to the bytes it must give, and the autopkgtest of debian/tests
# passes on it. Any further arguments run the
# binary, for one built for another processor: an emulator with no prefix
# of its own runs it on the C library that the package depends on, the
# architecture's multiarch libc6, as a machine of that processor would.
set -eu
deb=$(readlink -f "$1")
want_arch=$2
shift 2
run=("$@")
repo=$(dirname "$(readlink -f "$0")")/..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

want="./
./usr/
./usr/bin/
./usr/bin/morvelant
./usr/bin/morvelant-stream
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
./usr/share/man/man1/morvelant-stream.1.gz
./usr/share/man/man1/morvelant.1.gz"
got=$(dpkg-deb -c "$deb" | awk '{print $6}')
[ "$got" = "$want" ] || fail "unexpected contents:
$got"

name=$(basename "$deb" .deb)
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$arch" = "$want_arch" ] || fail "Architecture is $arch, not $want_arch"
[ "$name" = "morvelant_${version}_${arch}" ] || fail "$name.deb holds version $version for $arch"

# Each alternative of each dependency, one package name a line.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | awk 'NF {print $1}')
grep -qx libc6 <<<"$names" || fail "Depends does not name libc6: $depends"
! grep -E -e '-cross$' <<<"$names" || fail "Depends names a cross toolchain's package: $depends"
! grep -F ':' <<<"$names" || fail "Depends qualifies a package by architecture: $depends"

dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/morvelant"
bin="$work/root/usr/bin/morvelant"
# The C library, and on some processors its loader (which holds the stack
# protector's guard there), is all the binary may load: no C++ runtime.
loader=$(readelf -l -W "$bin" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]/\1/p')
[ -n "$loader" ] || fail "the binary names no program interpreter"
needed=$(readelf -d -W "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qx libc.so.6 <<<"$needed" || fail "the binary does not load libc.so.6:" $needed
extra=$(grep -vx -e libc.so.6 -e "$(basename "$loader")" <<<"$needed" || true)
[ -z "$extra" ] || fail "the binary loads more than the C library:" $extra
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
# hardening-check does not look for stack-clash protection. A frame larger
# than a page (the dangling-chain walk holds a PATH_MAX buffer) is probed
# page by page as it is taken, on amd64 by an "or $0x0" into the stack.
if [ "$want_arch" = amd64 ]; then
  disassembly=$(objdump -d "$bin") || fail "objdump cannot read the binary"
  grep -qE 'or[q]? +\$0x0,\(%rsp\)' <<<"$disassembly" || fail "the binary has no stack-clash probes"
fi
for page in morvelant morvelant-stream; do
  gzip -t "$work/root/usr/share/man/man1/$page.1.gz" || fail "the man page of $page is not gzip"
done

# The licence's text has one home, LICENSE: the machine-readable copyright
# file must hold it word for word after its copyright line, each line
# indented and each blank line as " .".
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not machine-readable"
holder=$(sed -n 's/^Copyright (c) //p' "$repo/LICENSE")
grep -qxF "Copyright: $holder" "$doc/copyright" || fail "the copyright file does not name $holder"
sed '1,/^Copyright (c) /d' "$repo/LICENSE" | sed '/./,$!d' | sed 's/^$/./; s/^/ /' >"$work/licence"
sed '1,/^License: Expat$/d' "$doc/copyright" >"$work/packaged-licence"
cmp -s "$work/licence" "$work/packaged-licence" || fail "the copyright file's licence is not LICENSE's:
$(diff "$work/licence" "$work/packaged-licence")"

top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
[[ "$top" == "morvelant ($version) "* ]] || fail "the changelog begins with $top"
lintian --fail-on error,warning,info,pedantic --pedantic --display-info "$deb" ||
  fail "lintian has more to say than the overrides allow"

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
# The package's own autopkgtest, run on the binary unpacked here (under
# the emulator, if there is one) as on the installed program.
mkdir "$work/wrap" "$work/autopkgtest"
printf '#!/bin/sh\nexec %s "$@"\n' "${run[*]} $bin" >"$work/wrap/morvelant"
chmod +x "$work/wrap/morvelant"
PATH="$work/wrap:$PATH" AUTOPKGTEST_TMP="$work/autopkgtest" "$repo/debian/tests/convert" ||
  fail "the autopkgtest failed"
echo "check_deb: $name.deb holds the stripped, hardened binary, which loads only the C library, and its documents, satisfies lintian, depends on $depends, and converts"
