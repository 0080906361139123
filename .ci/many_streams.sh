#!/usr/bin/env bash
# Runs every command of README.md's "Many streams" section from that text,
# as a user pastes it, on four streams of 1920x1080 (one empty, one whose
# name starts with a dash and holds a space). One of them, bad.yuv, fails
# at its third frame: a write fails here, or the host's disk fills up. It
# must leave no folder named as finished and one failure line naming it,
# while the others come out byte for byte as single runs make them. First
# on this machine with xargs, with parallel and as the tasks of a Slurm job
# array; then across two ssh hosts in network namespaces made here and
# removed at the end, whatever happens, with shared storage and without.
# The test's traffic goes only to the hosts' own addresses.
#   .ci/many_streams.sh BUILD_FOLDER
# The namespaces need root: without it the test says so and fails under
# CI, and elsewhere exits with 77 after the checks that ran here.
set -Eeuo pipefail
trap '[ "$BASH_SUBSHELL" != 0 ] || echo "many_streams: stopped by a failed command at line $LINENO" >&2' ERR
export LC_ALL=C
exec </dev/null
readme=$(cd "$(dirname "$0")/.." && pwd)/README.md
build=$(cd "${1:?usage: many_streams.sh BUILD_FOLDER}" && pwd)

for tool in parallel ssh ssh-keygen /usr/sbin/sshd ip tar timeout; do
  command -v "$tool" >/dev/null || { echo "many_streams: $tool is missing" >&2; exit 1; }
done
for file in "$build/morvelant" "$build/tests/libfault_preload.so"; do
  [ -e "$file" ] || { echo "many_streams: $file is missing; build the tests first" >&2; exit 1; }
done

tmp=$(mktemp -d)
namespaces=()
sshd_pids=()
cleanup() {
  local n pid
  for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for n in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$n" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    ip netns del "$n" || true
  done
  wait
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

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
summary() {
  echo "many_streams: $passed passed, $failed failed"
  [ "$failed" = 0 ]
}

# The indented block after the line <!-- many-streams: NAME -->.
recipe() {
  local text
  text=$(awk -v marker="<!-- many-streams: $1 -->" '
    $0 == marker { on = 1; next }
    on && /^    / { print substr($0, 5); block = 1; next }
    on && /^$/ { if (block) print ""; next }
    on { exit }' "$readme")
  [ -n "$text" ] || { echo "many_streams: README.md has no block \"$1\"" >&2; return 1; }
  printf '%s\n' "$text"
}

frame=$((1920 * 1080 * 3 / 2))
declare -A frames=([a.yuv]=2 ["-b c.yuv"]=1 [bad.yuv]=4 [empty.yuv]=0)
streams=("${!frames[@]}")
mkdir "$tmp/streams" "$tmp/ref" "$tmp/bin"
for s in "${streams[@]}"; do
  head -c $((frames[$s] * frame)) /dev/urandom >"$tmp/streams/$s"
  mkdir "$tmp/ref/$s"
  (cd "$tmp/ref/$s" && "$build/morvelant" 1920 1080 "../../streams/$s")
done
printf 'tail of no whole frame' >>"$tmp/streams/-b c.yuv"
# What bad.yuv leaves: the frames before its third.
mkdir "$tmp/ref/bad.yuv.part"
cp "$tmp/ref/bad.yuv/test0000.yuv" "$tmp/ref/bad.yuv/test0001.yuv" "$tmp/ref/bad.yuv.part/"
for s in "${streams[@]}"; do
  check "single run of $s makes ${frames[$s]} frames" [ "$(ls "$tmp/ref/$s" | wc -l)" = "${frames[$s]}" ]
done
folder_mode=$(stat -c %a "$tmp/streams")

# The program on the PATH of this machine and of the hosts: it notes where
# it ran (the host's address, or "here"), and while $tmp/fault exists the
# third frame of bad.yuv fails to write, as on a disk that fills up.
cat >"$tmp/bin/morvelant" <<EOF
#!/bin/sh
echo "\${SSH_CONNECTION:-here}" | cut -d' ' -f3 >>"$tmp/ran"
case \$PWD in
*/bad.yuv.part) [ -e "$tmp/fault" ] && export LD_PRELOAD="$build/tests/libfault_preload.so" MORVELANT_FAULT=write:3:eio ;;
esac
exec "$build/morvelant" "\$@"
EOF
# Slurm's sbatch for a job array, without Slurm: each task in turn, its
# output in slurm-JOB_TASK.out, its status noted.
cat >"$tmp/bin/sbatch" <<EOF
#!/bin/bash
[[ \$1 =~ ^--array=([0-9]+)-([0-9]+)\$ ]] || { echo "sbatch: no --array=FIRST-LAST" >&2; exit 1; }
for ((task = BASH_REMATCH[1]; task <= BASH_REMATCH[2]; task++)); do
  SLURM_ARRAY_TASK_ID=\$task env -u 'BASH_FUNC_convert_stream%%' bash "\$2" >"slurm-1_\$task.out" 2>&1 && status=0 || status=\$?
  echo "\$status" >>"$tmp/tasks"
done
echo "Submitted batch job 1"
EOF
chmod +x "$tmp/bin/morvelant" "$tmp/bin/sbatch"
export PATH="$tmp/bin:$PATH" HOME="$tmp/home"
mkdir "$HOME"
touch "$tmp/fault"

# A fresh folder of the streams for one form, with the function saved as
# the README says.
new_folder() { # form
  mkdir "$tmp/$1"
  cp -l "$tmp/streams/"* "$tmp/$1/"
  recipe convert_stream.sh >"$tmp/$1/convert_stream.sh"
  : >"$tmp/ran"
}

# Runs the README block in the form's folder, within a time limit: its
# standard error in FORM.err, its status in $status.
run() { # form block [prefix command...]
  local form=$1 block
  block=$(recipe "$2")
  status=0
  (cd "$tmp/$form" && "${@:3}" timeout -k 5 60 bash -c ". ./convert_stream.sh && $block") \
    >"$tmp/$form.out" 2>"$tmp/$form.err" || status=$?
}

# The file holds one line, and it matches.
one_line() { # file extended-regex
  if [ "$(wc -l <"$1")" = 1 ] && grep -Eqx -- "$2" "$1"; then return; fi
  sed 's/^/  | /' "$1" >&2
  return 1
}

# What every form must leave: the good streams finished as single runs
# make them, bad.yuv unfinished with its whole frames, one failure line.
check_streams() { # form status-wanted failure-line-regex
  local form=$1 dir=$tmp/$1 s
  check "$form: exits with $2" [ "$status" = "$2" ]
  for s in "${streams[@]}"; do
    if [ "$s" = bad.yuv ]; then
      check "$form: $s not named as finished" [ ! -e "$dir/$s.frames" ]
      check "$form: $s.part holds the frames before the failure" diff -r "$tmp/ref/$s.part" "$dir/$s.part"
    else
      check "$form: $s finished as a single run makes it" diff -r "$tmp/ref/$s" "$dir/$s.frames"
      check "$form: $s.frames made as a new folder here is" [ "$(stat -c %a "$dir/$s.frames" || echo -)" = "$folder_mode" ]
      check "$form: $s leaves no .part" [ ! -e "$dir/$s.part" ]
    fi
  done
  check "$form: the one failure is bad.yuv's" one_line "$tmp/$form.err" "$3"
}
failure='bad\.yuv: failed with status 255: Cannot write output file <test0002\.yuv>: Input/output error'
# On a host the third frame fails as its TMPDIR, 10 MB, fills up.
host_failure() { # host-address-regex
  echo "bad\.yuv on root@$1: failed with status 255: Cannot write output file <test0002\.yuv>: No space left on device"
}

# Where the runs of the last form ran: "here", or the hosts' addresses.
ran_at() { sort -u "$tmp/ran" | paste -sd' '; }

new_folder xargs
run xargs xargs
check_streams xargs 123 "$failure"
check "xargs: each stream ran here, once" [ "$(ran_at) $(wc -l <"$tmp/ran")" = "here 4" ]

: >"$tmp/ran"
run xargs xargs
check "xargs again: exits with 123" [ "$status" = 123 ]
check "xargs again: the finished are skipped, bad.yuv.part stops its stream" \
  one_line "$tmp/xargs.err" "bad\.yuv: failed with status 1: mkdir: cannot create directory 'bad\.yuv\.part': File exists"
check "xargs again: nothing ran" [ ! -s "$tmp/ran" ]
check "xargs again: bad.yuv.part as it was" diff -r "$tmp/ref/bad.yuv.part" "$tmp/xargs/bad.yuv.part"

rm -rf "$tmp/xargs/bad.yuv.part" "$tmp/fault"
run xargs xargs
check "xargs, cause removed: exits with 0" [ "$status" = 0 ]
check "xargs, cause removed: says nothing" [ ! -s "$tmp/xargs.err" ]
check "xargs, cause removed: only bad.yuv ran" [ "$(wc -l <"$tmp/ran")" = 1 ]
for s in "${streams[@]}"; do
  check "xargs, cause removed: $s finished" diff -r "$tmp/ref/$s" "$tmp/xargs/$s.frames"
done
touch "$tmp/fault"

new_folder parallel
run parallel parallel
check_streams parallel 1 "$failure"
check "parallel: each stream ran here, once" [ "$(ran_at) $(wc -l <"$tmp/ran")" = "here 4" ]

new_folder slurm
recipe convert_stream.sbatch >"$tmp/slurm/convert_stream.sbatch"
: >"$tmp/tasks"
run slurm sbatch
cat "$tmp/slurm"/slurm-1_*.out >>"$tmp/slurm.err"
check "slurm: one task for each stream, bad.yuv's failed" \
  [ "$(sort "$tmp/tasks" | paste -sd' ')" = "0 0 0 1" ]
check_streams slurm 0 "$failure"

# Across machines, from a client namespace that reaches only the hosts.
if [ "$(id -u)" != 0 ] || ! ip netns add "mst$$c" 2>/dev/null; then
  echo "many_streams: the test across machines needs root and network namespaces (ip netns add): not run" >&2
  summary || true
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
client=mst$$c
namespaces+=("$client")
ssh-keygen -q -t ed25519 -N '' -C many_streams -f "$tmp/client_key"
cat >"$tmp/ssh_config" <<EOF
IdentityFile $tmp/client_key
IdentitiesOnly yes
UserKnownHostsFile $tmp/known_hosts
GlobalKnownHostsFile /dev/null
StrictHostKeyChecking yes
BatchMode yes
ConnectTimeout 5
ServerAliveInterval 5
ServerAliveCountMax 3
LogLevel ERROR
EOF
# ssh as parallel and the function call it, with the test's keys.
cat >"$tmp/bin/ssh" <<EOF
#!/bin/sh
exec /usr/bin/ssh -F "$tmp/ssh_config" "\$@"
EOF
chmod +x "$tmp/bin/ssh"
hosts=()
for h in 1 2; do
  ns=mst$$h$h
  ip netns add "$ns"
  namespaces+=("$ns")
  address=198.18.$h.2
  hosts+=("root@$address")
  ip link add "c$h" netns "$client" type veth peer name eth0 netns "$ns"
  ip -n "$client" addr add "198.18.$h.1/24" dev "c$h"
  ip -n "$ns" addr add "$address/24" dev eth0
  ip -n "$client" link set "c$h" up
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  host=$tmp/h$h
  mkdir "$host" "$host/home" "$host/tmp"
  ssh-keygen -q -t ed25519 -N '' -C "h$h" -f "$host/key"
  echo "$address $(cut -d' ' -f1,2 "$host/key.pub")" >>"$tmp/known_hosts"
  cat >"$host/sshd_config" <<EOF
ListenAddress $address
HostKey $host/key
AuthorizedKeysFile $tmp/client_key.pub
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
PrintMotd no
PrintLastLog no
SetEnv HOME=$host/home PATH=$tmp/bin:/usr/bin:/bin TMPDIR=$host/tmp
EOF
  # In the host's own mount namespace: a /run for sshd's empty folder,
  # and a TMPDIR of 10 MB, where bad.yuv's third frame does not fit.
  ip netns exec "$ns" sh -c 'mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/sshd &&
    mount -t tmpfs -o size=10m tmpfs "$1" && exec /usr/sbin/sshd -D -e -f "$2"' \
    sh "$host/tmp" "$host/sshd_config" 2>"$host/sshd.log" &
  sshd_pids+=($!)
done
for h in 1 2; do
  for ((tries = 0; ; tries++)); do
    grep -q '^Server listening' "$tmp/h$h/sshd.log" && break
    if ! kill -0 "${sshd_pids[h - 1]}" 2>/dev/null || [ "$tries" = 200 ]; then
      echo "many_streams: host $h did not start:" >&2
      cat "$tmp/h$h/sshd.log" >&2
      exit 1
    fi
    sleep 0.05
  done
done
for host in "${hosts[@]}"; do
  check "$host answers over ssh" ip netns exec "$client" timeout 20 ssh "$host" true
done

# What a host holds in its TMPDIR, "-" when it cannot be asked.
host_temp() { ip netns exec "$client" timeout 20 ssh "$1" 'ls -A "$TMPDIR"' || echo -; }

new_folder shared
printf '%s\n' "${hosts[@]}" >"$tmp/shared/hosts"
run shared "shared storage" ip netns exec "$client"
check_streams shared 1 "$failure"
check "shared storage: each stream ran once on a host, on both" \
  [ "$(ran_at) $(wc -l <"$tmp/ran")" = "198.18.1.2 198.18.2.2 4" ]

new_folder ssh
printf '%s\n' "${hosts[@]}" >"$tmp/ssh/hosts"
run ssh "over ssh" ip netns exec "$client"
check_streams ssh 1 "$(host_failure '198\.18\.[12]\.2')"
check "over ssh: each stream ran once on a host, on both" \
  [ "$(ran_at) $(wc -l <"$tmp/ran")" = "198.18.1.2 198.18.2.2 4" ]
for host in "${hosts[@]}"; do
  check "over ssh: $host kept nothing in its TMPDIR" [ -z "$(host_temp "$host")" ]
done

# A host that refuses ssh: the streams its slot takes fail, and which
# they are depends on timing, so each stream must be finished or reported.
down=ssh://root@198.18.2.2:2222
new_folder down
printf '%s\n' "${hosts[0]}" "$down" >"$tmp/down/hosts"
run down "over ssh" ip netns exec "$client"
lines=$(wc -l <"$tmp/down.err")
refused=$(grep -c "^[^:]* on ${down//./\\.}: failed with status [0-9]*: ssh: connect to host 198\.18\.2\.2 port 2222: Connection refused" "$tmp/down.err" || true)
bad=$(grep -cx "$(host_failure '198\.18\.1\.2')" "$tmp/down.err" || true)
check "down: the host that is down refuses a stream" [ "$refused" -ge 1 ]
check "down: every failure line a refusal or bad.yuv's" [ $((refused + bad)) = "$lines" ]
check "down: exits with the number of failures" [ "$status" = "$lines" ]
reported=$(sed -n 's/ on [^ ]*: failed with status .*//p' "$tmp/down.err")
for s in "${streams[@]}"; do
  if grep -qxF -- "$s" <<<"$reported"; then
    check "down: $s, reported, not named as finished" [ ! -e "$tmp/down/$s.frames" ]
  else
    check "down: $s, not reported, finished" diff -r "$tmp/ref/$s" "$tmp/down/$s.frames"
  fi
done
printf '%s\n' "${hosts[0]}" >"$tmp/down/hosts"
rm -r "$tmp/down/"*.part
: >"$tmp/ran"
run down "over ssh" ip netns exec "$client"
check_streams down 1 "$(host_failure '198\.18\.1\.2')"

summary
