# The checks of a shell test, counted: sourced by tests/stream_command_test.sh
# and .ci/many_streams.sh.
#   check WHAT COMMAND...   runs COMMAND, counts it passed or failed, and
#                           names WHAT on standard error when it failed
#   tally NAME              prints "NAME: N passed, N failed" and succeeds
#                           when none failed and at least one passed
#   lines FILE N REGEX      FILE holds N lines, each matching the extended
#                           REGEX whole; else FILE goes to standard error
#   one_line FILE REGEX     the same for one line
passed=0
failed=0
check() { # what command...
  if "${@:2}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1" >&2
  fi
}
tally() { # name
  echo "$1: $passed passed, $failed failed"
  [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
}
lines() { # file n extended-regex
  if [ "$(wc -l <"$1")" = "$2" ] && ! grep -Evxq -- "$3" "$1"; then return; fi
  sed 's/^/  | /' "$1" >&2
  return 1
}
one_line() { lines "$1" 1 "$2"; }
