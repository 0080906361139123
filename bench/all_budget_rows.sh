#!/bin/bash
# The rows of bench/budgets.txt for every processor of .ci/processors, in
# both of its builds, as CI makes them (.ci/run): the Release build and the
# one with dpkg-buildflags' flags, each counted by the target budget_rows.
#   bench/all_budget_rows.sh FOLDER
# Builds in FOLDER/<toolchain>-release and FOLDER/<toolchain>-distribution
# ("native" for this machine's own build), at nice 19 and four jobs, from
# the source tree that holds this script, and prints each build's rows,
# every figure count_instructions.sh makes; the processors that
# two lines of .ci/processors share (x86_64/sse2) print theirs once where
# they agree. Fails when a build or a count fails.
set -euo pipefail
shopt -s inherit_errexit
source=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
mkdir -p "$folder"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

rows() { # folder [cmake arguments ...]
  local build=$1
  shift
  nice -n 19 cmake -S "$source" -B "$build" -DMORVELANT_TESTS=OFF "$@" >/dev/null
  nice -n 19 cmake --build "$build" -j 4 >/dev/null
  nice -n 19 cmake --build "$build" --target budget_rows | grep -E '^[^ ]+/[^ ]+ +(release|distribution) '
}

grep -Ev '^(#|$)' "$source/.ci/processors" | while read -r toolchain _; do
  toolchain_file=()
  [ "$toolchain" = native ] || toolchain_file=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/$toolchain.cmake")
  rows "$folder/$toolchain-release" "${toolchain_file[@]}"
  rows "$folder/$toolchain-distribution" "${toolchain_file[@]}" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
done | awk '!seen[$0]++'
