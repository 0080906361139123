#!/usr/bin/env bash
# Runs every recipe of docs/many-streams.md, the files of docs/recipes/ that
# it quotes, as a user pastes them, with morvelant-stream from the source tree, on four
# streams of 1920x1080 (one empty, one whose name starts with a dash and
# holds a space). One of them, bad.yuv, fails at its third frame: a write
# fails here, or the host's disk fills up. It must leave no folder named as
# finished and a failure line naming it for each try, while the others
# come out byte for byte as single runs make them. First on this machine
# with xargs and with parallel; then across two ssh hosts in network
# namespaces made here and removed at the end, whatever happens, with
# shared storage and without; then with a host killed while it sends
# frames back, a host whose link goes silent (both forms), one that refuses
# connections, and a folder given as a stream. Last, the two hosts are the
# nodes of a real Slurm cluster, its controller beside the client, which
# runs the job array; one node is killed in the middle of a task, which
# must start its stream again elsewhere, and a cancelled task and one out
# of its time must leave their lines. The test's traffic goes only to the
# hosts' own addresses.
#   .ci/many_streams.sh BUILD_FOLDER
# The namespaces need root: without it the test says so and fails under
# CI, and elsewhere exits with 77 after the checks that ran here.
set -Eeuo pipefail
trap '[ "$BASH_SUBSHELL" != 0 ] || echo "many_streams: stopped by a failed command at line $LINENO" >&2' ERR
export LC_ALL=C
# As under cron, a systemd unit or a CI runner: the recipes must not need it.
unset SHELL
exec </dev/null
source_tree=$(cd "$(dirname "$0")/.." && pwd)
recipes=$source_tree/docs/recipes
build=$(cd "${1:?usage: many_streams.sh BUILD_FOLDER}" && pwd)

for tool in parallel ssh ssh-keygen /usr/sbin/sshd ip nsenter unshare tar timeout \
  munged /usr/sbin/slurmctld /usr/sbin/slurmd sbatch squeue scontrol scancel sinfo; do
  command -v "$tool" >/dev/null || { echo "many_streams: $tool is missing" >&2; exit 1; }
done
for file in "$build/morvelant" "$build/tests/libfault_preload.so"; do
  [ -e "$file" ] || { echo "many_streams: $file is missing; build the tests first" >&2; exit 1; }
done

tmp=$(mktemp -d)
namespaces=()
sshd_pids=()
munged_pid=
cleanup() {
  local n pid
  for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for n in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$n" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns del "$n" || true
  done
  [ -z "$munged_pid" ] || kill "$munged_pid" 2>/dev/null || true
  { wait; } 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

. "$source_tree/tests/tally.sh"
summary() { tally many_streams; }

# The recipe of docs/recipes/ that docs/many-streams.md quotes.
recipe() {
  [ -s "$recipes/$1" ] || { echo "many_streams: docs/recipes/$1 is missing or empty" >&2; return 1; }
  cat "$recipes/$1"
}

frame=$((1920 * 1080 * 3 / 2))
declare -A frames=([a.yuv]=2 ["-b c.yuv"]=1 [bad.yuv]=4 [empty.yuv]=0)
streams=("${!frames[@]}")
mkdir "$tmp/streams" "$tmp/ref" "$tmp/bin" "$tmp/hostbin"
ln -s "$source_tree/tools/morvelant-stream" "$tmp/bin/morvelant-stream"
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
# it ran (the host's address or Slurm node, or "here"), and while
# $tmp/fault exists the third frame of bad.yuv fails to write, as on a
# disk that fills up. Under Slurm, in a folder that holds a file "hold" it
# waits rather than converts, as on a stream longer than the task's time,
# noting the task that waits; and while $tmp/cut exists, the first run on
# a.yuv stops in the middle of its first frame's write and notes its node
# and pid, for the test to kill that node.
cat >"$tmp/bin/morvelant" <<EOF
#!/bin/sh
if [ -n "\${SLURMD_NODENAME-}" ] && [ -e ../hold ]; then
  : >"../held\$SLURM_ARRAY_TASK_ID"
  exec sleep 300
fi
echo "\${SLURMD_NODENAME:-\${SSH_CONNECTION:-here}}" | cut -d' ' -f3 >>"$tmp/ran"
case \$PWD in
*/bad.yuv.part) [ -e "$tmp/fault" ] && export LD_PRELOAD="$build/tests/libfault_preload.so" MORVELANT_FAULT=write:3:eio ;;
*/a.yuv.part) [ -n "\${SLURMD_NODENAME-}" ] && rm "$tmp/cut" 2>/dev/null && {
  echo "\$SLURMD_NODENAME \$\$" >"$tmp/cut-at"
  export LD_PRELOAD="$build/tests/libfault_preload.so" MORVELANT_FAULT=write:1:$(kill -l STOP)
} ;;
esac
exec "$build/morvelant" "\$@"
EOF
chmod +x "$tmp/bin/morvelant"
export PATH="$tmp/bin:$PATH" HOME="$tmp/home"
mkdir "$HOME"
touch "$tmp/fault"

# A fresh folder of the streams for one form.
new_folder() { # form
  mkdir "$tmp/$1"
  cp -l "$tmp/streams/"* "$tmp/$1/"
  : >"$tmp/ran"
}

# Runs the recipe in the form's folder, within a time limit: its
# standard error in FORM.err, its status in $status.
run() { # form block [prefix command...]
  local form=$1 block
  block=$(recipe "$2")
  status=0
  (cd "$tmp/$form" && "${@:3}" timeout -k 5 90 bash -c "$block") \
    >"$tmp/$form.out" 2>"$tmp/$form.err" || status=$?
}

# What every form must leave: the good streams finished as single runs
# make them, bad.yuv unfinished with its whole frames, its failure lines,
# one for each try, and no other.
check_streams() { # form status-wanted failure-line-regex [tries]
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
  check "$form: the failures are bad.yuv's" lines "$tmp/$form.err" "${4:-1}" "$3"
}
here=$(hostname)
here_re=${here//./\\.}
failure="morvelant-stream: bad\\.yuv on $here_re: morvelant failed with status 255: Cannot write output file <test0002\\.yuv>: Input/output error"
# On a host the third frame fails as its TMPDIR, 10 MB, fills up.
host_failure() { # host-address-regex
  echo "morvelant-stream: bad\\.yuv on root@$1: morvelant failed with status 255: Cannot write output file <test0002\\.yuv>: No space left on device"
}
# With shared storage the command runs on the host, which names itself,
# and parallel tags each line with the stream.
shared_failure() {
  echo "bad\\.yuv	$failure"
}

# Where the runs of the last form ran: "here", or the hosts' addresses.
ran_at() { sort -u "$tmp/ran" | paste -sd' '; }

new_folder xargs
run xargs xargs.sh
check_streams xargs 123 "$failure"
check "xargs: each stream ran here, once" [ "$(ran_at) $(wc -l <"$tmp/ran")" = "here 4" ]

: >"$tmp/ran"
run xargs xargs.sh
check "xargs again: exits with 123" [ "$status" = 123 ]
check "xargs again: the finished are skipped, bad.yuv starts again and fails again" \
  one_line "$tmp/xargs.err" "$failure"
check "xargs again: only bad.yuv ran" [ "$(wc -l <"$tmp/ran")" = 1 ]
check "xargs again: bad.yuv.part holds the frames before the failure" diff -r "$tmp/ref/bad.yuv.part" "$tmp/xargs/bad.yuv.part"

rm "$tmp/fault"
: >"$tmp/ran"
run xargs xargs.sh
check "xargs, cause removed: exits with 0" [ "$status" = 0 ]
check "xargs, cause removed: says nothing" [ ! -s "$tmp/xargs.err" ]
check "xargs, cause removed: only bad.yuv ran" [ "$(wc -l <"$tmp/ran")" = 1 ]
for s in "${streams[@]}"; do
  check "xargs, cause removed: $s finished" diff -r "$tmp/ref/$s" "$tmp/xargs/$s.frames"
done
touch "$tmp/fault"

new_folder parallel
run parallel parallel.sh
check_streams parallel 1 "$failure"
check "parallel: each stream ran here, once" [ "$(ran_at) $(wc -l <"$tmp/ran")" = "here 4" ]

# Across machines, from a client namespace that reaches only the hosts.
if [ "$(id -u)" != 0 ] || ! ip netns add "mst$$c" 2>/dev/null; then
  echo "many_streams: the test across machines needs root and network namespaces (ip netns add): not run" >&2
  summary || true
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
client=mst$$c
namespaces+=("$client")
ip -n "$client" link set lo up
in_client() { ip netns exec "$client" "$@"; }
ssh-keygen -q -t ed25519 -N '' -C many_streams -f "$tmp/client_key"
cat >"$tmp/ssh_config" <<EOF
IdentityFile $tmp/client_key
IdentitiesOnly yes
UserKnownHostsFile $tmp/known_hosts
GlobalKnownHostsFile /dev/null
StrictHostKeyChecking yes
LogLevel ERROR
EOF
# ssh as parallel and the function call it, with the test's keys.
cat >"$tmp/bin/ssh" <<EOF
#!/bin/sh
exec /usr/bin/ssh -F "$tmp/ssh_config" "\$@"
EOF
chmod +x "$tmp/bin/ssh"
# In the host's own mount namespace: a /run for sshd's empty folder, and
# a TMPDIR of 10 MB, where bad.yuv's third frame does not fit.
start_host() { # 1 or 2
  local host=$tmp/h$1
  ip netns exec "mst$$h$1" sh -c 'mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/sshd &&
    mount -t tmpfs -o size=10m tmpfs "$1" && exec /usr/sbin/sshd -D -e -f "$2"' \
    sh "$host/tmp" "$host/sshd_config" 2>"$host/sshd.log" &
  sshd_pids[$1 - 1]=$!
}
wait_host() { # 1 or 2
  local tries
  for ((tries = 0; ; tries++)); do
    grep -q '^Server listening' "$tmp/h$1/sshd.log" && break
    if ! kill -0 "${sshd_pids[$1 - 1]}" 2>/dev/null || [ "$tries" = 200 ]; then
      echo "many_streams: host $1 did not start:" >&2
      cat "$tmp/h$1/sshd.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
# The host's link up, with a route through the client to the client's
# other addresses (for Slurm, whose controller has one address).
link_up() { # 1 or 2
  ip -n "mst$$h$1" link set eth0 up
  ip -n "mst$$h$1" route replace default via "198.18.$1.1"
}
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
  link_up "$h"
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
SetEnv HOME=$host/home PATH=$tmp/hostbin:$tmp/bin:/usr/bin:/bin TMPDIR=$host/tmp
EOF
  start_host "$h"
done
for h in 1 2; do
  wait_host "$h"
done
for host in "${hosts[@]}"; do
  check "$host answers over ssh" ip netns exec "$client" timeout 20 ssh "$host" true
done

# What a host holds in its TMPDIR, "-" when it cannot be asked.
host_temp() { ip netns exec "$client" timeout 20 ssh "$1" 'ls -A "$TMPDIR"' || echo -; }

new_folder shared
printf '%s\n' "${hosts[@]}" >"$tmp/shared/hosts"
run shared shared-storage.sh ip netns exec "$client"
check_streams shared 1 "$(shared_failure)"
check "shared storage: each stream ran once on a host, bad.yuv on both" \
  [ "$(ran_at) $(wc -l <"$tmp/ran")" = "198.18.1.2 198.18.2.2 5" ]

new_folder ssh
printf '%s\n' "${hosts[@]}" >"$tmp/ssh/hosts"
run ssh over-ssh.sh ip netns exec "$client"
check_streams ssh 1 "$(host_failure '198\.18\.[12]\.2')"
check "over ssh: each stream ran once on a host, bad.yuv on both" \
  [ "$(ran_at) $(wc -l <"$tmp/ran")" = "198.18.1.2 198.18.2.2 5" ]
for host in "${hosts[@]}"; do
  check "over ssh: $host kept nothing in its TMPDIR" [ -z "$(host_temp "$host")" ]
done

# A host in trouble costs at most the stream it had, which parallel
# retries on the other host: every good stream finished, bad.yuv not, and
# each line either bad.yuv's own or one that the trouble explains
# (parallel prints only a stream's last try).
check_trouble() { # form line-regex-of-the-trouble
  local form=$1 dir=$tmp/$1 s
  check "$form: exits with 1, bad.yuv's failure" [ "$status" = 1 ]
  for s in "${streams[@]}"; do
    [ "$s" = bad.yuv ] && continue
    check "$form: $s finished as a single run makes it" diff -r "$tmp/ref/$s" "$dir/$s.frames"
  done
  check "$form: bad.yuv not named as finished" [ ! -e "$dir/bad.yuv.frames" ]
  check "$form: every .part holds whole frames only" \
    [ -z "$(find "$dir" -path '*.part/*' ! \( -type f -size $((2 * 1920 * 1080))c \))" ]
  check "$form: every line bad.yuv's or the trouble's" \
    lines "$tmp/$form.err" "$(wc -l <"$tmp/$form.err")" "$(host_failure '198\.18\.[12]\.2')|$2"
}
# Host 2 anew after its trouble: every process of it ended, its link up,
# its sshd started again.
restart_host2() {
  local pid
  for pid in $(ip netns pids "mst$$h2"); do kill -KILL "$pid" 2>/dev/null || true; done
  link_up 2
  : >"$tmp/h2/sshd.log"
  start_host 2
  wait_host 2
}
name_re='(a\.yuv|-b c\.yuv|empty\.yuv|bad\.yuv)'

# A host that refuses ssh.
down=root@198.18.2.3
ip -n "mst$$h2" addr add 198.18.2.3/24 dev eth0
new_folder down
printf '%s\n' "${hosts[0]}" "$down" >"$tmp/down/hosts"
run down over-ssh.sh ip netns exec "$client"
check_trouble down "morvelant-stream: $name_re on ${down//./\\.}: ssh failed with status 255: ssh: connect to host 198\.18\.2\.3 port 22: Connection refused"

# Host 2 killed while it sends the first frames it made back: its tar cut
# after 6 MB, then every process of the host killed.
cat >"$tmp/hostbin/tar" <<END
#!/bin/sh
case \${SSH_CONNECTION-} in
*" 198.18.2.2 "*) rm "$tmp/kill-host" 2>/dev/null && { /usr/bin/tar "\$@" | head -c 6000000; kill -KILL \$(ip netns pids "\$(ip netns identify)"); } ;;
esac
exec /usr/bin/tar "\$@"
END
chmod +x "$tmp/hostbin/tar"
touch "$tmp/kill-host"
new_folder killed
printf '%s\n' "${hosts[@]}" >"$tmp/killed/hosts"
run killed over-ssh.sh ip netns exec "$client"
check_trouble killed "morvelant-stream: $name_re on root@198\.18\.2\.2: ssh failed with status 255( while the frames came back)?: .*"
check "killed: the host was killed" [ ! -e "$tmp/kill-host" ]
restart_host2

# Host 2's link goes silent under the first stream it takes, which it
# notes: the run ends within ssh's keep-alive time, not when the link
# comes back.
cat >"$tmp/hostbin/morvelant" <<END
#!/bin/sh
case \${SSH_CONNECTION-} in
*" 198.18.2.2 "*) rm "$tmp/silence-host" 2>/dev/null && {
  basename "\$PWD" .part >"$tmp/silenced"
  ip link set eth0 down
  exec sleep 300
} ;;
esac
exec "$tmp/bin/morvelant" "\$@"
END
chmod +x "$tmp/hostbin/morvelant"
touch "$tmp/silence-host"
new_folder silent
printf '%s\n' "${hosts[@]}" >"$tmp/silent/hosts"
started=$SECONDS
run silent over-ssh.sh ip netns exec "$client"
check "silent: ended within the keep-alive and connect times ($((SECONDS - started)) s)" [ $((SECONDS - started)) -lt 85 ]
check_trouble silent "morvelant-stream: $name_re on root@198\.18\.2\.2: ssh failed with status 255: .*"
check "silent: the link went silent" [ ! -e "$tmp/silence-host" ]
restart_host2

# The same with shared storage, where the ssh is parallel's own: it gives
# up on host 2 within the recipe's keep-alive time. Host 2's run of the
# stream it had still holds that stream's lock, so its try on host 1
# fails; every other stream finishes there.
rm -f "$tmp/silenced"
touch "$tmp/silence-host"
new_folder silent-shared
printf '%s\n' "${hosts[@]}" >"$tmp/silent-shared/hosts"
started=$SECONDS
run silent-shared shared-storage.sh ip netns exec "$client"
elapsed=$((SECONDS - started))
check "silent, shared storage: ended within the keep-alive and connect times ($elapsed s)" [ "$elapsed" -lt 85 ]
check "silent, shared storage: the link went silent" [ ! -e "$tmp/silence-host" ]
silenced=$(cat "$tmp/silenced" 2>/dev/null || echo -)
check "silent, shared storage: host 2 noted its stream" [ -n "${frames[$silenced]+set}" ]
wanted=2
[ "$silenced" = bad.yuv ] && wanted=1
check "silent, shared storage: exits with $wanted, bad.yuv's and the silent host's stream" [ "$status" = "$wanted" ]
for s in "${streams[@]}"; do
  if [ "$s" = bad.yuv ] || [ "$s" = "$silenced" ]; then
    check "silent, shared storage: $s not named as finished" [ ! -e "$tmp/silent-shared/$s.frames" ]
  else
    check "silent, shared storage: $s finished as a single run makes it" diff -r "$tmp/ref/$s" "$tmp/silent-shared/$s.frames"
  fi
done
check "silent, shared storage: every .part holds whole frames only" \
  [ -z "$(find "$tmp/silent-shared" -path '*.part/*' ! \( -type f -size $((2 * 1920 * 1080))c \))" ]
silenced_re=$(printf '%s' "$silenced" | sed 's/[.]/\\./g')
check "silent, shared storage: every line bad.yuv's, or the lock or the host of the silent host's stream" \
  lines "$tmp/silent-shared.err" "$(wc -l <"$tmp/silent-shared.err")" \
  "$(shared_failure)|$silenced_re	morvelant-stream: $silenced_re on $here_re: another run is converting it|$name_re	ssh: connect to host 198\.18\.2\.2 port 22: .*"
rm "$tmp/hostbin/morvelant"
restart_host2

# A folder given as a stream fails on each host it is tried on, before
# anything is sent; parallel prints the last try's line.
new_folder folder
rm "$tmp/folder/"*
mkdir "$tmp/folder/dir.yuv"
printf '%s\n' "${hosts[@]}" >"$tmp/folder/hosts"
run folder over-ssh.sh ip netns exec "$client"
check "folder: exits with 1" [ "$status" = 1 ]
check "folder: one line" lines "$tmp/folder.err" 1 \
  "morvelant-stream: dir\.yuv on root@198\.18\.[12]\.2: not a regular file"
check "folder: nothing made" [ "$(ls "$tmp/folder" | paste -sd' ')" = "dir.yuv hosts" ]
check "folder: nothing ran" [ ! -s "$tmp/ran" ]

# A stream that shrinks while it is sent, as when another program
# truncates it: once the host's program starts, the file on this machine
# is cut from four frames to two, more than ssh can have read ahead (its
# window is 2 MB). ssh takes the new end of the file for the stream's
# end, and the host converts two frames; the stream is not finished.
mkdir "$tmp/shrinks"
cp "$tmp/streams/bad.yuv" "$tmp/shrinks/shrinks.yuv"
cat >"$tmp/hostbin/morvelant" <<END
#!/bin/sh
truncate -s $((2 * frame)) "$tmp/shrinks/shrinks.yuv"
exec "$tmp/bin/morvelant" "\$@"
END
chmod +x "$tmp/hostbin/morvelant"
status=0
(cd "$tmp/shrinks" && in_client timeout -k 5 60 morvelant-stream 1920 1080 shrinks.yuv "${hosts[0]}") \
  2>"$tmp/shrinks.err" || status=$?
rm "$tmp/hostbin/morvelant"
check "shrinks: the file was cut while it was sent" [ "$(stat -c %s "$tmp/shrinks/shrinks.yuv")" = $((2 * frame)) ]
check "shrinks: exits with 1" [ "$status" = 1 ]
check "shrinks: one line" one_line "$tmp/shrinks.err" \
  "morvelant-stream: shrinks\.yuv on root@198\.18\.1\.2: 2 whole frames made where its $((4 * frame)) bytes hold 4"
check "shrinks: not named as finished" [ ! -e "$tmp/shrinks/shrinks.yuv.frames" ]
check "shrinks: .part holds the two frames" diff -r "$tmp/ref/bad.yuv.part" "$tmp/shrinks/shrinks.yuv.part"
check "shrinks: the host kept nothing in its TMPDIR" [ -z "$(host_temp "${hosts[0]}")" ]

# A Slurm cluster: its controller in the client's namespace, the two hosts
# its nodes n1 and n2, each slurmd named as its node (the task's line
# names the node it ran on), all in $tmp/cluster, which the namespaces
# share, with one munged of the test's own. munged wants a socket folder
# that everyone may enter. The ports are the namespaces' own. Slurm's
# timings are short: a node silent for 10 s is down and its tasks go back
# to the queue, which starts a requeued task once its credential of 10 s
# has expired, and a task gets 5 s between SIGTERM and SIGKILL. The
# finished tasks stay known for the checks (MinJobAge). Tasks are not
# requeued unless they ask (JobRequeue=0, as some sites set it), so that
# the recipe's own --requeue is what brings a task back. slurmd runs in
# the host's network only, as the mounts that ip netns exec makes hide
# the cgroups it looks for.
conf=$tmp/cluster
mkdir "$conf" "$conf/ctld" "$conf/n1" "$conf/n2" "$tmp/munge"
chmod 711 "$tmp" "$tmp/munge"
head -c 1024 /dev/urandom >"$tmp/munge/key"
chmod 400 "$tmp/munge/key"
munged -F --socket="$tmp/munge/socket" --key-file="$tmp/munge/key" --pid-file="$tmp/munge/pid" \
  --log-file="$tmp/munge/log" --seed-file="$tmp/munge/seed" 2>"$tmp/munge/out" &
munged_pid=$!
export SLURM_CONF=$conf/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=many_streams
SlurmctldHost=ctl(198.18.1.1)
SlurmctldPort=46817
SlurmdPort=46818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge/socket,cred_expire=10
StateSaveLocation=$conf/ctld
SlurmctldPidFile=$conf/ctld/pid
SlurmctldLogFile=$conf/ctld/log
SlurmdSpoolDir=$conf/%n
SlurmdPidFile=$conf/%n/pid
SlurmdLogFile=$conf/%n/log
SlurmdParameters=config_overrides
MailProg=/bin/true
ProctrackType=proctrack/pgid
TaskPlugin=task/none
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
JobRequeue=0
SlurmdTimeout=10
MessageTimeout=5
KillWait=5
MinJobAge=600
SchedulerParameters=sched_interval=2,bf_interval=2
NodeName=n1 NodeAddr=198.18.1.2 CPUs=4
NodeName=n2 NodeAddr=198.18.2.2 CPUs=4
PartitionName=all Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
EOF
ip netns exec "$client" unshare --uts sh -c 'hostname ctl && exec /usr/sbin/slurmctld -D' 2>"$conf/ctld/out" &
start_node() { # 1 or 2
  nsenter --net="/run/netns/mst$$h$1" unshare --uts \
    sh -c 'hostname "n$1" && exec /usr/sbin/slurmd -D -N "n$1"' sh "$1" 2>"$conf/n$1/out" &
}
start_node 1
start_node 2
# Polls the command, once every half second, for at most the seconds.
wait_for() { # seconds command...
  local end=$((SECONDS + $1))
  until "${@:2}"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.5
  done
}
nodes_idle() { [ "$(in_client sinfo -h -N -t idle -o %N 2>/dev/null | sort -u | paste -sd' ')" = "n1 n2" ]; }
job_ended() { [ -z "$(in_client squeue -h -j "$1" 2>/dev/null)" ] && in_client scontrol show job "$1" >/dev/null 2>&1; }
# A field of a job's record, as scontrol shows it.
job_field() { # job field
  in_client scontrol -o show job "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}
if ! wait_for 30 nodes_idle; then
  echo "many_streams: the Slurm cluster did not come up:" >&2
  in_client sinfo -N >&2 || true
  tail -n 5 "$tmp/munge/out" "$conf/ctld/out" "$conf"/n[12]/out >&2
  exit 1
fi
# Submitted as docs/many-streams.md says.
submit() { # form
  run "$1" sbatch.sh ip netns exec "$client"
  job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$tmp/$1.out")
  [ -n "$job" ] || { echo "many_streams: $1: sbatch submitted nothing:" >&2; cat "$tmp/$1.out" "$tmp/$1.err" >&2; exit 1; }
}
process_stopped() { grep -q '^State:.*stopped' "/proc/$1/status"; }
cut_stopped() { [ -s "$tmp/cut-at" ] && process_stopped "$(cut -d' ' -f2 "$tmp/cut-at")"; }
# The task of a stream: its place in the sorted list, as convert.sbatch
# finds it.
task_of() { # form stream
  local streams i
  streams=("$tmp/$1/"*.yuv)
  for i in "${!streams[@]}"; do
    [ "${streams[i]}" != "$tmp/$1/$2" ] || { echo "$i"; return; }
  done
  return 1
}

# The job array, whose task on a.yuv stops half-way through its first
# frame. Once the other tasks have ended, its node is killed with all it
# runs: the task goes back to the queue, runs again on the node still up,
# and starts its stream again. Meanwhile, on that node, a task that is
# cancelled and one that runs out of its time (Slurm's shortest, a
# minute), each on a stream that would take longer, must each leave
# their line.
new_folder held
recipe convert.sbatch >"$tmp/held/convert.sbatch"
touch "$tmp/held/hold"
new_folder slurm
recipe convert.sbatch >"$tmp/slurm/convert.sbatch"
touch "$tmp/cut"
submit slurm
check "slurm: sbatch exits with 0" [ "$status" = 0 ]
a_task=${job}_$(task_of slurm a.yuv)
only_a_stopped() { cut_stopped && [ "$(in_client squeue -h -j "$job" -o %i)" = "$a_task" ]; }
check "slurm: a.yuv's task stopped in the middle of a frame, alone" wait_for 60 only_a_stopped
read -r node _ <"$tmp/cut-at" || node=none
up=n1
[ "$node" != n1 ] || up=n2
check "slurm: the stopped task left a cut frame" \
  [ -n "$(find "$tmp/slurm/a.yuv.part" -type f ! -size $((2 * 1920 * 1080))c)" ]
for pid in $(ip netns pids "mst$$h${node#n}"); do kill -KILL "$pid" 2>/dev/null || true; done

declare -A held_job held_state=([cancelled]=CANCELLED [timed-out]=TIMEOUT) held_time=([cancelled]=10 [timed-out]=1)
declare -A held_stream=([cancelled]="-b c.yuv" [timed-out]=empty.yuv)
for end in cancelled timed-out; do
  held_job[$end]=$(cd "$tmp/held" && in_client sbatch --parsable --nodelist="$up" --time="${held_time[$end]}" \
    --array="$(task_of held "${held_stream[$end]}")" convert.sbatch)
done

check "slurm: the job ended" wait_for 90 job_ended "$job"
check "slurm: a.yuv's task was requeued once and then finished on the other node" \
  [ "$(job_field "$a_task" Restarts) $(job_field "$a_task" JobState) $(job_field "$a_task" NodeList)" = "1 COMPLETED $up" ]
bad_task=${job}_$(task_of slurm bad.yuv)
check "slurm: bad.yuv's task failed with status 1" \
  [ "$(job_field "$bad_task" JobState) $(job_field "$bad_task" ExitCode)" = "FAILED 1:0" ]
cat "$tmp/slurm"/slurm-"$job"_*.out >"$tmp/slurm.err"
check_streams slurm 0 "morvelant-stream: bad\\.yuv on n[12]: morvelant failed with status 255: Cannot write output file <test0002\\.yuv>: Input/output error"
check "slurm: every stream ran once, a.yuv twice" [ "$(wc -l <"$tmp/ran")" = 5 ]
check "slurm: each task has its output file" [ "$(ls "$tmp/slurm"/slurm-"$job"_[0-3].out | wc -l)" = 4 ]
check "slurm: every .part holds whole frames only" \
  [ -z "$(find "$tmp/slurm" -path '*.part/*' ! \( -type f -size $((2 * 1920 * 1080))c \))" ]

check "cancelled: the task started" wait_for 60 test -e "$tmp/held/held$(task_of held "${held_stream[cancelled]}")"
in_client scancel "${held_job[cancelled]}"
for end in cancelled timed-out; do
  stream=${held_stream[$end]}
  task=${held_job[$end]}_$(task_of held "$stream")
  check "$end: the job ended" wait_for 120 job_ended "${held_job[$end]}"
  check "$end: the task's state" [ "$(job_field "$task" JobState)" = "${held_state[$end]}" ]
  check "$end: its line in its output file, beside Slurm's" \
    lines "$tmp/held/slurm-$task.out" 2 "morvelant-stream: ${stream//./\\.} on $up: stopped by SIGTERM|slurmstepd-$up: error: \*\*\* JOB .*"
  check "$end: no .frames" [ ! -e "$tmp/held/$stream.frames" ]
done

summary
