#!/bin/bash
# Runs .ci/run with every command it calls replaced by a stub that logs its
# command line, first with none failing, then once for each call with that
# call failing; one pass at a time, so that the calls come in one order.
#   tests/ci_run_test.sh SOURCE_DIR
# With none failing the run must end with status 0, having installed what
# is missing and, for every build folder it configures, built it, run its
# tests unless it has none, and held its instruction budgets unless it has
# no benchmarks, the sanitizers' build stopping at their first report and
# each tested build of a toolchain file expecting its processor's form.
# With one failing it must stop there, with a non-zero status and nothing
# run after it (these runs go a few at once). Then with passes side by
# side: with none failing, the same builds and tests; with one pass's step
# failing, a non-zero status, that pass named as failed, its output
# printed after every other pass's, and the others run to their end.
#
# The run is a copy of SOURCE_DIR/.ci/run in a tree whose other entries are
# links to the source tree's, except the other programs of .ci/, which are
# stubs too; a script elsewhere in the tree that the run starts runs with
# its commands stubbed. The stubs answer only what the run reads: dirname,
# mktemp and awk run for real (in this test's own folder), dpkg -s says that no
# package is installed, dpkg-buildflags prints a flag, git clone makes the
# clone's folder, find names one object and readelf gives it both
# processors' markings. dpkg -s is a question the run asks, never a step,
# so it is not failed.
set -euo pipefail
source_dir=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/.ci" "$work/tmp" "$work/path"
for entry in "$source_dir"/*; do
  ln -s "$entry" "$tree/"
done

cat >"$work/stub" <<EOF
#!/bin/bash
PATH='$PATH'
EOF
cat >>"$work/stub" <<'EOF'
mapfile -t calls <"$CI_STUB_LOG"
# One line a call, whatever newlines its arguments hold (an awk program).
line=$*
printf '%s\n' "${line//$'\n'/ }" >>"$CI_STUB_LOG"
[ $((${#calls[@]} + 1)) -ne "$CI_STUB_FAIL_AT" ] || exit 1
[ -z "${CI_STUB_FAIL_MATCH:-}" ] || [[ $line != *"$CI_STUB_FAIL_MATCH"* ]] || exit 1
case $1 in
  dirname | mktemp | awk) exec "$@" ;;
  dpkg) [ "$2" != -s ] ;;
  dpkg-buildflags) echo -O2 ;;
  git) [ "$2" != clone ] || mkdir -p "${!#}" ;;
  find) echo "$2/stub.o" ;;
  readelf) printf '%s\n' 'x86 feature: IBT, SHSTK' 'AArch64 feature: BTI, PAC' ;;
esac
EOF
chmod +x "$work/stub"

for file in "$source_dir"/.ci/*; do
  name=${file##*/}
  if [ "$name" = run ]; then
    cp "$file" "$tree/.ci/run"
  elif [ -x "$file" ]; then
    printf '#!/bin/bash\nexec %q .ci/%q "$@"\n' "$work/stub" "$name" >"$tree/.ci/$name"
    chmod +x "$tree/.ci/$name"
  else
    ln -s "$file" "$tree/.ci/$name"
  fi
done

# With bash alone on PATH, every other command the run names comes here,
# in the run and in any script it starts.
command_not_found_handle() { "$CI_STUB" "$@"; }
export -f command_not_found_handle
export CI_STUB=$work/stub TMPDIR=$work/tmp
bash=$(command -v bash)
ln -s "$bash" "$work/path/bash"

status=0
run_in=$work
run_ci() { # the call to fail, 0 for none [passes at once [a call to fail, by its text]]: the calls in $run_in/log, the status in $status
  : >"$run_in/log"
  status=0
  CI_STUB_LOG=$run_in/log CI_STUB_FAIL_AT=$1 CI_PASSES_AT_ONCE=${2:-1} CI_STUB_FAIL_MATCH=${3:-} PATH=$work/path \
    "$bash" "$tree/.ci/run" >"$run_in/output" 2>&1 || status=$?
}
# The run's builds and tests, each temporary folder's name made the same.
builds_and_tests() { grep -E '^(cmake|ctest) ' "$work/log" | sed -E 's/tmp\.[A-Za-z0-9]+/tmp.X/g' | sort; }

faults=0
fault() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}

run_ci 0
if [ $status -ne 0 ]; then
  fault "with no call failing, .ci/run ended with status $status after:"
  tail -n 5 "$work/log"
  tail -n 20 "$work/output"
  exit 1
fi
mapfile -t calls <"$work/log"
echo "${#calls[@]} calls with none failing"

grep -q '^apt-get install ' "$work/log" || fault "nothing is installed when no package is there"
awk '
  $1 == "cmake" && $2 == "-S" {
    for (i = 3; i < NF; i++) if ($i == "-B") folder = $(i + 1)
    made[folder] = 1
    tests[folder] = !/-DMORVELANT_TESTS=OFF/
    bench[folder] = !/-DMORVELANT_BENCH=OFF/
  }
  $1 == "cmake" && $2 == "--build" { built[$3] = 1; if (/--target instruction_budgets/) held[$3] = 1 }
  $1 == "ctest" { for (i = 2; i < NF; i++) if ($i == "--test-dir") tested[$(i + 1)] = 1 }
  END {
    for (f in made) {
      if (!built[f]) print f " is configured and never built"
      if (tests[f] && !tested[f]) print f " has tests that never run"
      if (bench[f] && !held[f]) print f " has benchmarks and its instruction budgets are not held"
    }
  }' "$work/log" >"$work/missing"
while read -r missing; do
  fault "$missing"
done <"$work/missing"

# A sanitizer that goes on after a report lets its build's tests pass; an
# emulated build without the form its processor must dispatch agrees with
# whatever it dispatched. Each tested build of a toolchain file names the
# form of that file's line in .ci/processors, and each line names one.
grep -q '^cmake -S .*-fsanitize=address,undefined' "$work/log" || fault "no build under the sanitizers"
awk '
  FILENAME == ARGV[1] {
    if (!/^#/ && NF && $1 != "native") form["cmake/" $1 ".cmake"] = $2
    if (!/^#/ && NF == 1) print "the line of " $1 " in .ci/processors names no form"
    next
  }
  !/^cmake -S / { next }
  /-fsanitize=/ && !/-fno-sanitize-recover=all/ { print "a build under a sanitizer goes on after its reports: " $0 }
  /-DMORVELANT_TESTS=OFF/ || !match($0, /-DCMAKE_TOOLCHAIN_FILE=[^ ]*/) { next }
  {
    file = substr($0, RSTART + 23, RLENGTH - 23)
    if (!(file in form)) print file " is on no line of .ci/processors: " $0
    else if ($0 !~ ("-DMORVELANT_EXPECTED_FORM=" form[file] "( |$)"))
      print "a build of " file " does not expect the form " form[file] ": " $0
  }' "$source_dir/.ci/processors" "$work/log" >"$work/unheld"
while read -r unheld; do
  fault "$unheld"
done <"$work/unheld"

# Each failed call is a run of its own, in a folder of its own, a few at
# once: the runs share nothing but the stubbed tree.
cores=$(nproc)
at_once=$((cores < 4 ? cores : 4))
for ((k = 1; k <= ${#calls[@]}; k++)); do
  case ${calls[k - 1]} in "dpkg -s "*) continue ;; esac
  while [ "$(jobs -rp | wc -l)" -ge $at_once ]; do
    wait -n
  done
  (
    run_in=$work/failing/$k
    mkdir -p "$run_in"
    run_ci $k
    echo $status >"$run_in/status"
  ) &
done
wait
for ((k = 1; k <= ${#calls[@]}; k++)); do
  case ${calls[k - 1]} in "dpkg -s "*) continue ;; esac
  status=$(cat "$work/failing/$k/status")
  mapfile -t ran <"$work/failing/$k/log"
  if [ $status -eq 0 ]; then
    fault "call $k failed (${ran[k - 1]}) and .ci/run ended with status 0"
  elif [ ${#ran[@]} -ne $k ]; then
    fault "call $k failed (${ran[k - 1]}) and .ci/run went on to ${ran[k]}"
  fi
done

run_ci 0 1
builds_and_tests >"$work/one_at_a_time"
run_ci 0 3
[ $status -eq 0 ] || fault "side by side with no call failing, .ci/run ended with status $status"
builds_and_tests | cmp -s - "$work/one_at_a_time" || fault "side by side, the builds and tests are not those of one pass at a time"
run_ci 0 3 "ctest --test-dir build-sanitize"
[ $status -ne 0 ] || fault "side by side, the sanitizer build's tests failed and .ci/run ended with status 0"
grep -q '^=== sanitize: FAILED' "$work/output" || fault "side by side, the failed pass is not named"
# What a reader of the run's last lines sees: the failed pass's output.
[[ $(grep '^=== ' "$work/output" | tail -n 1) == "=== sanitize: FAILED"* ]] ||
  fault "side by side, the failed pass's output is not the last"
grep -q '^ctest --test-dir build-libcxx ' "$work/log" || fault "side by side, a failed pass stopped the others"

echo "$faults faults"
[ $faults -eq 0 ]
