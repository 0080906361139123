#!/bin/bash
# Installs a build into a temporary prefix and builds tests/consumer/consumer.c,
# a C99 program, against it three ways: through pkg-config, through
# find_package(morvelant), and against the static library; runs each.
#   tests/install_consumer_test.sh CMAKE SOURCE_DIR BUILD_DIR CC
set -euo pipefail
shopt -s inherit_errexit
cmake=$1 source=$2 build=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
command -v pkg-config >/dev/null || { echo "pkg-config is not installed" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name morvelant.pc)")/..
libdir=$(readlink -f "$libdir")
[ -e "$libdir/libmorvelant.so" ] && [ -e "$libdir/libmorvelant.a" ] && [ -e "$prefix/include/morvelant.h" ]

flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs morvelant)
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "$source/tests/consumer/consumer.c" $flags -o "$work/by_pkg_config"
LD_LIBRARY_PATH=$libdir "$work/by_pkg_config"
# The program found the installed library, not the build's.
# ldd's whole output first: grep -q leaves as it matches, and ldd, cut
# off by SIGPIPE, would fail the pipeline.
loaded=$(LD_LIBRARY_PATH=$libdir ldd "$work/by_pkg_config")
grep -qF "$libdir/libmorvelant.so.1" <<<"$loaded"

"$cmake" -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

"$cc" -std=c99 -I"$prefix/include" "$source/tests/consumer/consumer.c" "$libdir/libmorvelant.a" -o "$work/static"
"$work/static"
loaded=$(ldd "$work/static")
# The C library first, which every consumer loads: an empty list would
# name no morvelant library either.
if ! grep -q 'libc\.so\.6' <<<"$loaded"; then
  echo "ldd does not show the statically linked consumer loading the C library:" "$loaded" >&2
  exit 1
fi
if grep -q morvelant <<<"$loaded"; then
  echo "the statically linked consumer loads a morvelant library" >&2
  exit 1
fi
