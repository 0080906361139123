#!/usr/bin/env bash
# morvelant-stream on small generated streams, here and through a stand-in
# for ssh that runs the host's command on this machine: a finished stream
# holds exactly what a plain run makes, and every other end leaves one
# line, no .frames folder and only whole frames in .part.
#   stream_command_test.sh MORVELANT_STREAM MORVELANT MAKE_PATTERN FAULT_PRELOAD
set -uo pipefail
export LC_ALL=C
command=${1:?usage: stream_command_test.sh MORVELANT_STREAM MORVELANT MAKE_PATTERN FAULT_PRELOAD}
program=${2:?} make_pattern=${3:?} preload=${4:?}
for file in "$command" "$program" "$make_pattern" "$preload"; do
  [ -e "$file" ] || { echo "stream_command_test: $file is missing" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
horz=64 vert=48
uyvy=$((2 * horz * vert))
. "$(dirname "$0")/tally.sh"

# The reference: five frames and a tail of no whole frame, as a plain run
# converts them.
"$make_pattern" $horz $vert 5 "$tmp/stream.yuv" || exit 1
printf 'tail' >>"$tmp/stream.yuv"
mkdir "$tmp/ref"
(cd "$tmp/ref" && "$program" $horz $vert ../stream.yuv) || exit 1
[ "$(ls "$tmp/ref" | wc -l)" = 5 ] || { echo "stream_command_test: the plain run made no 5 frames" >&2; exit 1; }

# A stand-in that runs the program, so that a case may write over it.
the_program() { # path [environment...]
  printf '#!/bin/sh\n%s exec "%s" "$@"\n' "${*:2}" "$program" >"$1"
  chmod +x "$1"
}
# Stand-ins on PATH, one folder for each case: morvelant is the program
# unless a case puts its own; ssh runs the host's command here with bash,
# its TMPDIR the case's host folder.
bin() { # case: the case's folder of stand-ins
  mkdir -p "$tmp/$1/bin" "$tmp/$1/host"
  the_program "$tmp/$1/bin/morvelant"
  cat >"$tmp/$1/bin/ssh" <<EOF
#!/bin/bash
while [ "\$1" != -- ]; do shift; done
export TMPDIR="$tmp/$1/host"
exec bash -c "\$3"
EOF
  chmod +x "$tmp/$1/bin/ssh"
}
# The case's folder with the stream under a name that starts with a dash
# and holds a space, the command run there, its status and standard error.
name='-a b.yuv'
run() { # case [host] [command prefix...]
  local c=$1 host=${2-}
  [ -d "$tmp/$c/bin" ] || bin "$c"
  [ -e "$tmp/$c/$name" ] || cp "$tmp/stream.yuv" "$tmp/$c/$name"
  status=0
  (cd "$tmp/$c" && PATH="$tmp/$c/bin:$PATH" "${@:3}" timeout -k 5 60 "$command" $horz $vert "$name" $host) \
    >"$tmp/$c.out" 2>"$tmp/$c.err" || status=$?
}
# Every file in the folder a whole frame, and the frames before frame n
# as the plain run makes them.
whole_frames() { # folder n
  local f i
  for f in "$1"/*; do
    [ -e "$f" ] || continue
    [ "$(stat -c %s "$f")" = $uyvy ] || { echo "  $f is not a whole frame" >&2; return 1; }
  done
  for ((i = 0; i < $2; i++)); do
    f=$(printf 'test%04d.yuv' $i)
    cmp -s "$tmp/ref/$f" "$1/$f" || { echo "  $1/$f differs" >&2; return 1; }
  done
}
unfinished() { # case status line-regex whole-frames-before
  local c=$1
  check "$c: exits with $2" [ "$status" = "$2" ]
  check "$c: one line" one_line "$tmp/$c.err" "morvelant-stream: -a b\.yuv on $3"
  check "$c: no .frames" [ ! -e "$tmp/$c/$name.frames" ]
  check "$c: .part holds whole frames only" whole_frames "$tmp/$c/$name.part" "$4"
}
finished() { # case [what]
  local c=$1 what="$1${2:+, $2}"
  check "$what: exits with 0" [ "$status" = 0 ]
  check "$what: says nothing" [ ! -s "$tmp/$c.err" ]
  check "$what: frames as a plain run makes them" diff -r "$tmp/ref" "$tmp/$c/$name.frames"
  check "$what: no .part stays" [ ! -e "$tmp/$c/$name.part" ]
}
here=$(hostname)

for host in "" h1; do
  c=plain${host:+-over-ssh}
  run "$c" $host
  finished "$c"
  # Finished: left as it is, nothing run.
  rm "$tmp/$c/bin/morvelant" "$tmp/$c/bin/ssh"
  touch -d @0 "$tmp/$c/$name.frames/test0000.yuv"
  run "$c" $host
  finished "$c" again
  check "$c, again: frames untouched" [ "$(stat -c %Y "$tmp/$c/$name.frames/test0000.yuv")" = 0 ]
done
check "plain-over-ssh: the host's temporary folder removed" [ -z "$(ls -A "$tmp/plain-over-ssh/host")" ]

# Not a regular file, or not there: nothing sent, nothing made.
for host in "" h1; do
  c=folder${host:+-over-ssh}
  bin "$c"
  mkdir "$tmp/$c/$name"
  printf '#!/bin/sh\ntouch "%s/sent"\n' "$tmp/$c" >"$tmp/$c/bin/ssh"
  run "$c" $host
  check "$c: exits with 1" [ "$status" = 1 ]
  check "$c: one line" one_line "$tmp/$c.err" "morvelant-stream: -a b\.yuv on ${host:-$here}: not a regular file"
  check "$c: nothing sent, no folder made" [ ! -e "$tmp/$c/sent" ] && [ ! -e "$tmp/$c/$name.part" ] &&
    [ ! -e "$tmp/$c/$name.frames" ]
done

# Control characters of a name are escaped as the program escapes them,
# so the line stays one line: a folder given as the stream, and the host,
# each with control characters; the line they must give.
declare -A control_stream=([control-name]=$'-a\nb\001\177.yuv' [control-letters]=$'x\a\b\t\n\v\f\r.yuv')
declare -A control_host=([control-name]=$'h\t1' [control-letters]=$'h\e1')
declare -A control_line=(
  [control-name]='morvelant-stream: -a\\nb\\001\\177\.yuv on h\\t1: not a regular file'
  [control-letters]='morvelant-stream: x\\a\\b\\t\\n\\v\\f\\r\.yuv on h\\0331: not a regular file'
)
for c in control-name control-letters; do
  bin "$c"
  mkdir "$tmp/$c/${control_stream[$c]}"
  status=0
  (cd "$tmp/$c" && PATH="$tmp/$c/bin:$PATH" "$command" $horz $vert "${control_stream[$c]}" "${control_host[$c]}") \
    >"$tmp/$c.out" 2>"$tmp/$c.err" || status=$?
  check "$c: exits with 1" [ "$status" = 1 ]
  check "$c: one line" one_line "$tmp/$c.err" "${control_line[$c]}"
done

# The program fails at its third frame's write, here and on the host.
for host in "" h1; do
  c=write-fails${host:+-over-ssh}
  bin "$c"
  # A sanitizer's runtime accepts the preload loaded before its own.
  the_program "$tmp/$c/bin/morvelant" LD_PRELOAD="$preload" MORVELANT_FAULT=write:3:eio \
    ASAN_OPTIONS=verify_asan_link_order=0
  run "$c" $host
  unfinished "$c" 1 "${host:-$here}: morvelant failed with status 255: Cannot write output file <test0002\.yuv>: Input/output error" 2
  check "$c: 2 frames stay" [ "$(ls "$tmp/$c/$name.part" | wc -l)" = 2 ]
  # Run again, as a requeued task: its own .part is scratch.
  the_program "$tmp/$c/bin/morvelant"
  run "$c" $host
  finished "$c" requeued
done
check "write-fails-over-ssh: the host's temporary folder removed" [ -z "$(ls -A "$tmp/write-fails-over-ssh/host")" ]

# Stand-ins that cut the stream or its frames. Each is a program, ssh, or
# a program given its stream through a tar, that writes frames and then
# ends as the case says.
declare -A stand_in=(
  # Killed past two frames and half the third.
  [killed]='morvelant|for i in 0 1; do head -c '$uyvy' /dev/zero >test000$i.yuv; done
head -c 100 /dev/zero >test0002.yuv; kill -KILL $$'
  # One frame too few, and a status of 0.
  [a-frame-too-few]='morvelant|"'"$program"'" "$@" && rm test0004.yuv'
  # A frame cut short, and a status of 0.
  [a-frame-cut]='morvelant|"'"$program"'" "$@" && truncate -s 100 test0003.yuv'
  # A stray file beside the frames.
  [a-stray-file]='morvelant|"'"$program"'" "$@" && touch notes'
  # The stream read only in part on its way, as after a read error: the
  # host converts what it got, and ends well.
  [read-cut-over-ssh]='ssh|while [ "$1" != -- ]; do shift; done
head -c 10000 | TMPDIR=. bash -c "$3"'
  # The link lost while the frames come back: the last file cut.
  [link-lost-over-ssh]='ssh|while [ "$1" != -- ]; do shift; done
TMPDIR=. bash -c "$3" | head -c 20000; echo "Connection to $2 closed by remote host." >&2; exit 255'
  # This machine's disk fills up while the frames come back: tar cuts the
  # last frame, says so, and ends with 2 once it has read the rest.
  [tar-fails-over-ssh]='tar|case $1 in -x*) "'"$(command -v tar)"'" "$@" && truncate -s 100 "$5/test0004.yuv"
  echo "tar: ./test0004.yuv: Cannot write: No space left on device" >&2; exit 2 ;; esac
exec "'"$(command -v tar)"'" "$@"'
  # ssh's own failure, before anything ran.
  [refused-over-ssh]='ssh|while [ "$1" != -- ]; do shift; done
echo "ssh: connect to host $2 port 22: Connection refused" >&2; exit 255'
  # The host's shell cannot start the program's folder.
  [no-temp-over-ssh]='ssh|while [ "$1" != -- ]; do shift; done
TMPDIR=/nonexistent bash -c "$3"'
)
declare -A outcome=(
  [killed]="$here: morvelant failed with status 137|0"
  [a-frame-too-few]="$here: 4 whole frames made where its 23044 bytes hold 5|4"
  [a-frame-cut]="$here: 4 whole frames and 1 other files made where its 23044 bytes hold 5|3"
  [a-stray-file]="$here: 5 whole frames and 1 other files made where its 23044 bytes hold 5|5"
  [read-cut-over-ssh]="h1: 2 whole frames made where its 23044 bytes hold 5|2"
  [link-lost-over-ssh]="h1: ssh failed with status 255 while the frames came back: Connection to h1 closed by remote host\.|0"
  [tar-fails-over-ssh]="h1: the frames did not come back whole, tar's status 2: tar: \./test0004\.yuv: Cannot write: No space left on device|4"
  [refused-over-ssh]="h1: ssh failed with status 255: ssh: connect to host h1 port 22: Connection refused|0"
  [no-temp-over-ssh]="h1: the host could not start the program, status 1: mktemp: .*|0"
)
for c in "${!stand_in[@]}"; do
  bin "$c"
  tool=${stand_in[$c]%%|*}
  printf '#!/bin/bash\n%s\n' "${stand_in[$c]#*|}" >"$tmp/$c/bin/$tool"
  chmod +x "$tmp/$c/bin/$tool"
  host=
  [[ $c == *-over-ssh ]] && host=h1
  run "$c" $host
  unfinished "$c" 1 "${outcome[$c]%|*}" "${outcome[$c]#*|}"
done

# A second run while one converts the stream: held off, the first's
# folder left alone.
bin locked
mkdir "$tmp/locked/$name.part"
touch "$tmp/locked/$name.part/test0000.yuv"
cp "$tmp/stream.yuv" "$tmp/locked/$name"
run locked "" flock "$tmp/locked/$name"
check "locked: exits with 1" [ "$status" = 1 ]
check "locked: one line" one_line "$tmp/locked.err" "morvelant-stream: -a b\.yuv on $here: another run is converting it"
check "locked: the other run's folder left alone" [ -e "$tmp/locked/$name.part/test0000.yuv" ]

# Another run finishes the stream just before this one takes the lock:
# finished, not converted over again.
bin raced
printf '#!/bin/sh\ncp -r "%s" "%s.frames" && exec "%s" "$@"\n' "$tmp/ref" "$tmp/raced/$name" "$(command -v flock)" \
  >"$tmp/raced/bin/flock"
chmod +x "$tmp/raced/bin/flock"
run raced
check "raced: exits with 0" [ "$status" = 0 ]
check "raced: says nothing" [ ! -s "$tmp/raced.err" ]
check "raced: no .part made" [ ! -e "$tmp/raced/$name.part" ]

# Stopped by a signal while a frame is half written: the line, 128+15,
# whole frames only.
bin stopped
rm "$tmp/stopped/bin/morvelant"
printf '#!/bin/bash\nhead -c %d /dev/zero >test0000.yuv\nhead -c 100 /dev/zero >test0001.yuv\n: >../started\nexec sleep 30\n' \
  $uyvy >"$tmp/stopped/bin/morvelant"
chmod +x "$tmp/stopped/bin/morvelant"
cp "$tmp/stream.yuv" "$tmp/stopped/$name"
(cd "$tmp/stopped" && exec env PATH="$tmp/stopped/bin:$PATH" "$command" $horz $vert "$name") 2>"$tmp/stopped.err" &
pid=$!
for ((tries = 0; tries < 200; tries++)); do
  [ -e "$tmp/stopped/started" ] && break
  sleep 0.05
done
kill -TERM $pid
status=0
wait $pid || status=$?
check "stopped: exits with 143" [ "$status" = 143 ]
check "stopped: one line" one_line "$tmp/stopped.err" "morvelant-stream: -a b\.yuv on $here: stopped by SIGTERM"
check "stopped: whole frames only" [ "$(ls "$tmp/stopped/$name.part")" = test0000.yuv ]

# The command line: a leading -- is taken as the end of options.
bin dashes
run dashes "" env
(cd "$tmp/dashes" && rm -r -- "$name.frames" && PATH="$tmp/dashes/bin:$PATH" "$command" -- $horz $vert "$name") 2>"$tmp/dashes.err"
status=$?
finished dashes
bin bad-size
(cd "$tmp/bad-size" && PATH="$tmp/bad-size/bin:$PATH" "$command" 64x $vert "$name") 2>"$tmp/bad-size.err"
check "bad size: exits with 2" [ $? = 2 ]
check "bad size: one line" one_line "$tmp/bad-size.err" "usage: .*: <horz> and <vert> must be decimal numbers"

tally stream_command_test
