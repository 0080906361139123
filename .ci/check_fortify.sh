#!/bin/bash
# Holds the _FORTIFY_SOURCE level that reaches the compiler in a source of
# the program, read from its compile line as CMake writes it:
#   .ci/check_fortify.sh
# 3 where the distribution's flags ask for 3, and the project's own 2 where
# they ask for none (cmake/hardening.cmake).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

level() { # build-folder CXXFLAGS: the level that driver/main.cpp is compiled at
  local command
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DMORVELANT_TESTS=OFF -DMORVELANT_BENCH=OFF >/dev/null
  command=$(sed -n 's|^ *"command": "\(.*\) -o [^ ]* -c \(.*/driver/main\.cpp\)",$|\1 -dM -E \2|p' \
    "$1/compile_commands.json")
  [ -n "$command" ] || { echo "check_fortify: no compile line for driver/main.cpp" >&2; return 1; }
  command=${command//\\\"/\"}
  cd "$1"
  eval "$command" | sed -n 's/^#define _FORTIFY_SOURCE //p'
}

for case in "3:-O2 -D_FORTIFY_SOURCE=3" "2:-O2"; do
  want=${case%%:*}
  flags=${case#*:}
  got=$(level "$work/$want" "$flags")
  [ "$got" = "$want" ] || { echo "check_fortify: CXXFLAGS \"$flags\" give _FORTIFY_SOURCE=${got:-none}, not $want" >&2; exit 1; }
  echo "check_fortify: CXXFLAGS \"$flags\" give _FORTIFY_SOURCE=$got"
done
