#!/bin/bash
# Instructions that each kernel variant of an AArch64 build executes per
# output byte, counted under user-mode emulation (one trace line per
# instruction) on a 256x128 frame: kernel_count run with 1 and with 3 calls,
# differenced, so start-up and the loader cancel out. Deterministic.
#   bench/arm64_kernels.sh BUILD_DIR     (a cross build, see cmake/)
# Needs qemu-user and g++-aarch64-linux-gnu's runtime.
set -eu
bin=$(readlink -f "$1/bench/kernel_count")
run="qemu-aarch64 -L /usr/aarch64-linux-gnu"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() { # variant kernel calls
  local trace="$work/trace"
  rm -f "$trace"; mkfifo "$trace"
  grep -c Trace <"$trace" >"$work/count" &
  local counter=$!
  $run -singlestep -d exec,nochain -D "$trace" "$bin" "$1" "$2" "$3"
  wait "$counter"
  cat "$work/count"
}

# Output bytes per call: an upsampler call writes one 4:2:2 chroma plane
# (128 x 128), the packer one UYVY frame (2 x 256 x 128); "upsample" makes
# both planes' calls.
printf '%-10s %14s %14s %14s\n' variant "upsample/byte" "pack/byte" "frame/byte"
for v in $($run "$bin" --list); do
  line=$(printf '%-10s' "$v")
  for k in upsample pack frame; do
    one=$(count "$v" "$k" 1); three=$(count "$v" "$k" 3)
    case $k in upsample) bytes=32768 ;; *) bytes=65536 ;; esac
    line+=$(awk -v d=$((three - one)) -v b=$bytes 'BEGIN { printf " %14.3f", d / 2 / b }')
  done
  echo "$line"
done
