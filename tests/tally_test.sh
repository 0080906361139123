#!/bin/bash
# tests/tally.sh, which the shell tests' verdicts rest on: a tally must
# fail when a check failed and when no check ran, and pass when every
# check passed.
#   tests/tally_test.sh
set -uo pipefail
. "$(dirname "$0")/tally.sh"
faults=0

# Each case from a fresh count, in a subshell: the checks it makes and
# the tally's status they must give.
tallied() { # status-wanted checks
  local status
  status=$(passed=0 failed=0; eval "$2" 2>/dev/null; tally case >/dev/null 2>&1; echo $?)
  [ "$status" = "$1" ] && return
  echo "FAIL: after \`$2\` the tally ends with $status, not $1"
  faults=$((faults + 1))
}
tallied 0 'check "a pass" true; check "another" true'
tallied 1 'check "a pass" true; check "a failure" false'
tallied 1 'check "a failure" false'
tallied 1 ':'

echo "$faults faults"
[ $faults -eq 0 ]
