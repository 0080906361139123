#!/bin/bash
# bench/check_budgets.sh on canned budgets and figures, one case a run: it
# must pass a build whose figures are within their budgets and fail every
# other with a non-zero status and the line that says why.
#   tests/check_budgets_test.sh CHECK_BUDGETS
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The release rows of toy/fast that Toy measured are the ones the cases
# are held to; the others must be left out.
cat >"$work/budgets" <<'EOF'
compiler Toy 1
# processor build        figure     budget
toy/fast    release      fast/pack  1.000
toy/fast    release      program    50000
toy/fast    distribution fast/pack  9.000
toy/fast    distribution program    90000
toy/slow    release      slow/pack  9.000
compiler Other 2
toy/fast    release      fast/pack  0.500
toy/fast    release      program    10000
EOF

faults=0
# name, expected status, a line the output must hold (an extended regular
# expression), the figures, one an argument; the build's compiler is
# $compiler, Toy 1 unless the case sets it
expect() {
  local name=$1 want=$2 line=$3 status=0
  shift 3
  : >"$work/figures"
  [ $# -eq 0 ] || printf '%s\n' "$@" >"$work/figures"
  "$check" "$work/budgets" "$work/figures" toy release "${compiler:-Toy 1}" >"$work/output" 2>&1 || status=$?
  if [ $status -ne "$want" ] || ! grep -Eq "$line" "$work/output"; then
    echo "FAIL: $name: status $status, expected $want and a line matching \"$line\":"
    sed 's/^/  /' "$work/output"
    faults=$((faults + 1))
  fi
}

expect "within budget, 14 % over at most" 0 '^instruction budgets: all within 15 %$' \
  "fast/pack 1.140" "program 50000"
expect "20 % over" 1 'fast/pack +1\.200 +over budget 1\.000' \
  "fast/pack 1.200" "program 50000"
expect "within budget, 14 % under at most" 0 '^instruction budgets: all within 15 %$' \
  "fast/pack 0.860" "program 43000"
expect "20 % under, as when the bytes are counted twice" 1 'fast/pack +0\.800 +under budget 1\.000, which is stale' \
  "fast/pack 0.800" "program 50000"
compiler="Toy 2" expect "20 % under with another version of the compiler" 0 'this build uses Toy 2' \
  "fast/pack 0.800" "program 50000"
expect "a figure without a budget" 1 'fast/frame +0\.500 +no budget' \
  "fast/pack 1.000" "fast/frame 0.500" "program 50000"
expect "a zero figure" 1 'program +0 +not a positive count' \
  "fast/pack 1.000" "program 0"
expect "a zero per-byte figure" 1 'fast/pack +0\.000 +not a positive count' \
  "fast/pack 0.000" "program 50000"
expect "a figure that is no number" 1 'program +- +not a positive count' \
  "fast/pack 1.000" "program -"
expect "a figure without its count" 1 'program +not a positive count' \
  "fast/pack 1.000" "program"
expect "a budget without a figure" 1 'program +- +no figure, budget 50000' \
  "fast/pack 1.000"
expect "no figures at all" 1 '^no figures in '
expect "the rows of another build" 1 'fast/pack +8\.000 +over budget 1\.000' \
  "fast/pack 8.000" "program 50000"
compiler="Other 2" expect "another compiler's rows" 1 'fast/pack +1\.000 +over budget 0\.500' \
  "fast/pack 1.000" "program 10000"
compiler="Toy 2" expect "another version of the compiler" 0 'note: the budgets were measured with Toy 1, this build uses Toy 2' \
  "fast/pack 1.000" "program 50000"
compiler="None 1" expect "a compiler without budgets" 1 'no budgets for compiler None' \
  "fast/pack 1.000" "program 50000"
expect "the rows of another form" 1 'program +50000 +no budget' \
  "slow/pack 1.000" "program 50000"

cp "$work/budgets" "$work/good"
printf 'toy/fast release fast/frame\n' >>"$work/budgets"
expect "a budget line without its budget" 1 'not a budget: toy/fast release fast/frame' \
  "fast/pack 1.000" "program 50000"
cp "$work/good" "$work/budgets"
printf 'toy/fast release fast/frame 0\n' >>"$work/budgets"
expect "a zero budget" 1 'not a budget: toy/fast release fast/frame 0' \
  "fast/pack 1.000" "program 50000"

echo "$faults faults"
[ $faults -eq 0 ]
