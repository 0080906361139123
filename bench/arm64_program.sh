#!/bin/bash
# Instructions that the whole program of an AArch64 build executes per
# frame, start-up and I/O included, counted under user-mode emulation (one
# trace line per instruction): morvelant on 2 and on 6 frames of 256x128
# from make_pattern, differenced and divided by 4, so start-up and the loader
# cancel out. Deterministic: the same binary always gives the same count.
#   bench/arm64_program.sh BUILD_DIR     (a cross build, see cmake/)
# Needs qemu-user and g++-aarch64-linux-gnu's runtime.
set -eu
build=$(readlink -f "$1")
run="qemu-aarch64 -L /usr/aarch64-linux-gnu"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() { # frames
  local d="$work/run$1"
  mkdir -p "$d"
  $run "$build/make_pattern" 256 128 "$1" "$d/in.yuv"
  mkfifo "$d/trace"
  grep -c Trace <"$d/trace" >"$d/count" &
  local counter=$!
  (cd "$d" && $run -singlestep -d exec,nochain -D "$d/trace" "$build/morvelant" 256 128 in.yuv)
  wait "$counter"
  cat "$d/count"
}

two=$(count 2); six=$(count 6)
awk -v f=$(((six - two) / 4)) 'BEGIN { printf "%d instructions per frame, %.2f per output byte\n", f, f / (2 * 256 * 128) }'
