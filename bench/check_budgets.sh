#!/bin/bash
# Holds a build's instruction counts against bench/budgets.txt:
#   bench/check_budgets.sh PROCESSOR BUILD COMPILER BUILD_DIR [EMULATOR ...]
# PROCESSOR is the build's CMAKE_SYSTEM_PROCESSOR, BUILD "release" or
# "distribution", COMPILER what the budgets' "compiler" line is compared
# with, EMULATOR as for bench/count_instructions.sh. The budgets' rows for
# this build are those of PROCESSOR/<the upsampler form it chooses> and
# BUILD. Fails when a figure exceeds its budget by more than 15 %, when a
# figure has no budget, or when a budget has no figure: a new form or a
# new processor gets its budgets when it gets its code.
set -eu
here=$(dirname "$(readlink -f "$0")")
budgets="$here/budgets.txt"
processor=$1 build=$2 compiler=$3
shift 3

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
"$here/count_instructions.sh" "$@" >"$figures"
dispatched=$(awk -F/ 'NR == 1 { print $1 }' "$figures")

# One line a figure, its first four columns as budgets.txt holds them, so
# that new budgets are the counted figures copied.
awk -v who="$processor/$dispatched" -v build="$build" -v compiler="$compiler" '
  FNR == NR { if ($1 == "compiler") { $1 = ""; measured_with = substr($0, 2) }
              else if ($1 !~ /^#/ && NF == 4 && $1 == who && $2 == build) budget[$3] = $4
              next }
  { figure[$1] = $2; order[++n] = $1 }
  function line(f, counted, verdict) {
    printf "%-13s %-12s %-18s %12s  %s\n", who, build, f, counted, verdict
  }
  END {
    if (measured_with != compiler)
      printf "note: the budgets were measured with %s, this build uses %s\n", measured_with, compiler
    bad = 0
    for (i = 1; i <= n; i++) {
      f = order[i]
      if (!(f in budget)) { line(f, figure[f], "no budget"); bad = 1; continue }
      over = figure[f] > budget[f] * 1.15
      line(f, figure[f], (over ? "over budget " : "budget ") budget[f])
      if (over) bad = 1
    }
    for (f in budget)
      if (!(f in figure)) { line(f, "-", "no figure, budget " budget[f]); bad = 1 }
    print bad ? "instruction budgets: FAILED" : "instruction budgets: all within 15 %"
    exit bad
  }' "$budgets" "$figures"
