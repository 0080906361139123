#!/bin/bash
# Instructions executed, counted where the host's load cannot move them:
# under valgrind's callgrind for a native build, under user-mode emulation
# for any other.
#   bench/count_instructions.sh BUILD_DIR [EMULATOR ...]
# EMULATOR is the build's CMAKE_CROSSCOMPILING_EMULATOR (for instance
# qemu-aarch64 -L /usr/aarch64-linux-gnu); without it the build runs here.
#
# Prints, for every form of each kernel this processor runs (kernel_count
# --list, the chosen upsampler first), instructions per output byte of the
# upsampler (both planes' calls), of the packer or of the one-pass form
# (morvelant_i420_to_uyvy masked to it), and of the whole frame by the
# chosen forms, on a 256x128 frame: kernel_count with 1 and with 2
# calls, differenced, so start-up and the loader cancel out. Then the whole program's instructions
# per frame, start-up and I/O included: morvelant on 2 and on 6 frames of
# 256x128 from make_pattern, differenced and divided by 4. One line each:
#   <form>/<upsample|pack|one_pass> <per byte>
#   frame <per byte>
#   program <per frame>
# The same binary always gives the same figures.
#
# The counter proves itself first: instruction_loop, a loop whose body is
# written in this processor's own instructions, counted at 1000 and at 2000
# iterations, must differ by exactly 1000 bodies. The script fails, and
# prints no figure after it, when a counter cannot run, when a counted
# program fails, and when a count or a difference is not a positive integer.
#
# Under emulation each translated block is logged once with its guest
# instructions (-d in_asm), and each of its executions (-d exec, nochain so
# that every block entered is logged); the first execution after a
# translation names the block's host address, so the sum over executions is
# the exact count (the same as one block per instruction gives, at a fifth
# of the time).
set -euo pipefail
shopt -s inherit_errexit
build=$(readlink -f "$1")
shift
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "count_instructions.sh: $*" >&2
  exit 1
}

positive() { # value what
  [[ $1 =~ ^[1-9][0-9]*$ ]] || fail "$2: \"$1\" is not a positive integer"
}

count() { # command ...: user-space instructions it executes
  local n
  if [ ${#emulator[@]} -eq 0 ]; then
    command -v valgrind >/dev/null || fail "valgrind, which counts a native build, is not installed"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>"$work/valgrind" >/dev/null ||
      fail "valgrind failed on $*: $(tail -n 3 "$work/valgrind")"
    n=$(awk '/Collected :/ { print $4 }' "$work/valgrind")
  else
    rm -f "$work/log"
    mkfifo "$work/log"
    awk '
      /^IN:/ { block = 1; n = 0; next }
      # A long instruction spills its bytes onto a line of bytes only.
      block && /^0x[0-9a-f]+:/ { for (i = 2; i <= NF; i++) if ($i !~ /^[0-9a-f][0-9a-f]$/) { n++; break } next }
      block && /^$/ { block = 0; pending = n; next }
      /^Trace / { if (pending > 0) { len[$3] = pending; pending = 0 } total += len[$3] }
      END { printf "%d\n", total }' <"$work/log" >"$work/count" &
    local counter=$! status=0
    "${emulator[@]}" -d in_asm,exec,nochain -D "$work/log" "$@" >/dev/null || status=$?
    if [ $status -ne 0 ]; then
      # The reader may still wait for a writer that never came.
      kill "$counter" 2>/dev/null || true
      wait "$counter" || true
      fail "${emulator[*]} failed on $* (status $status)"
    fi
    wait "$counter"
    n=$(cat "$work/count")
  fi
  positive "$n" "the count of $*"
  echo "$n"
}

run() { "${emulator[@]}" "$@"; }

loop="$build/bench/instruction_loop"
body=$(run "$loop" --body)
positive "$body" "instruction_loop's body on this processor"
short=$(count "$loop" 1000)
long=$(count "$loop" 2000)
[ $((long - short)) -eq $((1000 * body)) ] ||
  fail "the counter is not exact: 1000 more iterations of a $body-instruction loop counted $((long - short)), not $((1000 * body))"

kernel_count="$build/bench/kernel_count"
# The forms that run where the counts are taken: valgrind's processor has
# no AVX-512, so natively the list comes from under it too.
if [ ${#emulator[@]} -eq 0 ]; then
  subjects=$(valgrind --tool=none -q "$kernel_count" --list)
else
  subjects=$(run "$kernel_count" --list)
fi
[ -n "$subjects" ] || fail "kernel_count --list names no kernel"
# Per output byte of one call, as kernel_count sizes what the call writes.
for subject in $subjects frame; do
  one=$(count "$kernel_count" "$subject" 1)
  two=$(count "$kernel_count" "$subject" 2)
  positive $((two - one)) "$subject, two calls less one"
  bytes=$(run "$kernel_count" --bytes "$subject")
  positive "$bytes" "the bytes one call of $subject writes"
  awk -v d=$((two - one)) -v b=$bytes -v f="$subject" 'BEGIN { printf "%s %.3f\n", f, d / b }'
done

program() ( # frames
  d="$work/run$1"
  mkdir -p "$d"
  run "$build/make_pattern" 256 128 "$1" "$d/in.yuv"
  cd "$d"
  count "$build/morvelant" 256 128 in.yuv
)
two=$(program 2)
six=$(program 6)
positive $(((six - two) / 4)) "the program per frame"
echo "program $(((six - two) / 4))"
