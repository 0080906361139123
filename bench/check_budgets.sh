#!/bin/bash
# Holds a build's instruction counts against their budgets:
#   bench/check_budgets.sh BUDGETS FIGURES PROCESSOR BUILD COMPILER
# BUDGETS is bench/budgets.txt, FIGURES what bench/count_instructions.sh
# printed for the build, PROCESSOR the build's CMAKE_SYSTEM_PROCESSOR,
# BUILD "release" or "distribution", COMPILER the build's compiler as
# "<id> <version>". Each "compiler <id> <version>" line of BUDGETS opens
# that compiler's rows, and the build is held to those of its own id (a
# version other than the one they were measured with is noted, not
# failed). Of them, the rows for this build are those of PROCESSOR/<the
# form of the first figure, the upsampler the build chooses> and BUILD.
# Fails when there is no figure, when a figure is not a positive number,
# when a figure exceeds its budget by more than the tolerance, when a
# figure of the compiler version the budgets were measured with falls
# short of its budget by more than the tolerance (the counts are exact,
# so the budget is stale, or the count is divided by bytes the call does
# not write), when a figure has no budget, when a budget has no figure,
# and when a line of
# BUDGETS is not a budget: a new form or a new processor gets its
# budgets when it gets its code.
set -euo pipefail
budgets=$1 figures=$2 processor=$3 build=$4 compiler=$5
tolerance=15 # per cent

dispatched=$(awk -F/ 'NR == 1 { print $1 }' "$figures")

# One line a figure, its first four columns as budgets.txt holds them, so
# that new budgets are the counted figures copied.
awk -v who="$processor/$dispatched" -v build="$build" -v compiler="$compiler" -v compiler_id="${compiler%% *}" \
  -v tolerance="$tolerance" '
  function positive(x) { return x ~ /^[0-9]+(\.[0-9]+)?$/ && x + 0 > 0 }
  function line(f, counted, verdict) {
    printf "%-13s %-12s %-18s %12s  %s\n", who, build, f, counted, verdict
  }
  FILENAME == ARGV[1] {
    if ($1 == "compiler") { section = $2; if (section == compiler_id) { $1 = ""; measured_with = substr($0, 2) } }
    else if (NF == 0 || $1 ~ /^#/) {}
    else if (NF != 4 || !positive($4)) { printf "%s:%d: not a budget: %s\n", FILENAME, FNR, $0; bad = 1 }
    else if ($1 == who && $2 == build && section == compiler_id) budget[$3] = $4
    next
  }
  { n++; order[n] = $1; figure[$1] = $2 }
  NF != 2 || !positive($2) { line($1, $2, "not a positive count"); bad = 1; next }
  !($1 in budget) { line($1, $2, "no budget"); bad = 1; next }
  $2 > budget[$1] * (1 + tolerance / 100) { line($1, $2, "over budget " budget[$1]); bad = 1; next }
  measured_with == compiler && $2 < budget[$1] * (1 - tolerance / 100) {
    line($1, $2, "under budget " budget[$1] ", which is stale or counts other bytes"); bad = 1; next
  }
  { line($1, $2, "budget " budget[$1]) }
  END {
    if (measured_with == "") { print "no budgets for compiler " compiler_id; bad = 1 }
    else if (measured_with != compiler)
      printf "note: the budgets were measured with %s, this build uses %s\n", measured_with, compiler
    if (n == 0) { print "no figures in " ARGV[2]; bad = 1 }
    for (f in budget)
      if (!(f in figure)) { line(f, "-", "no figure, budget " budget[f]); bad = 1 }
    print bad ? "instruction budgets: FAILED" : "instruction budgets: all within " tolerance " %"
    exit bad
  }' "$budgets" "$figures"
