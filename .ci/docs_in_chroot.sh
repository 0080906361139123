#!/usr/bin/env bash
# Types the documents' set-up commands, as they are written, into clean
# Debian 12 systems made with debootstrap (minbase), where apt installs no
# recommended package:
#   .ci/docs_in_chroot.sh
# Two systems, both from one debootstrap and each given the committed tree
# (HEAD): a user's, with README.md's build and install, docs/library.md's
# install of the library and a program built against it, HACKING.md's
# quick test run and README.md's examples of use (a file, and a decoder's
# pipe), and a packager's, with docs/packaging.md's package builds
# (under nocheck first, then with the tests), the package installed and
# its program run. Each command must first stand, word for word (white
# space aside), in the document that it is taken from, so that a document
# whose command changes fails here until the command is tried again.
# The run fails at the first command that fails, or that passes where it
# must fail, with a line naming the document and the command; the step's
# output ends the run's output. The mirror is the one that apt's sources
# name for bookworm, or DOCS_CHROOT_MIRROR; one that cannot be reached
# fails the run. All that the run mounts is unmounted and the systems
# removed on every end. Builds run on at most four processors.
set -euo pipefail
shopt -s inherit_errexit nullglob
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS

say() { printf 'docs_in_chroot: %s\n' "$*"; }
die() {
  say "$*" >&2
  exit 1
}

work=$(mktemp -d)
# Deeper mounts first; a system is removed only once nothing is mounted in
# it, and never across into another filesystem.
unmount_all() {
  local point
  awk -v w="$work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
    while read -r point; do
      umount "$point" || umount -l "$point"
    done
}
cleanup() {
  local status=$?
  unmount_all
  if awk -v w="$work/" 'index($5, w) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    say "mounts are left under $work; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The first Debian source for bookworm itself, in either of apt's formats.
mirror=${DOCS_CHROOT_MIRROR:-}
if [ -z "$mirror" ]; then
  sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  existing=()
  for f in "${sources[@]}"; do
    [ ! -e "$f" ] || existing+=("$f")
  done
  [ ${#existing[@]} -gt 0 ] || die "apt has no sources to take the mirror from; set DOCS_CHROOT_MIRROR"
  mirror=$(awk '
    function stanza() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ / bookworm / && uris != "" && !found) {
        split(uris, u, " "); print u[1]; found = 1
      }
      types = uris = suites = ""
    }
    FNR == 1 { stanza() }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { stanza(); next }
      if ($1 == "Types:") { $1 = ""; types = $0 }
      if ($1 == "URIs:") { $1 = ""; uris = $0 }
      if ($1 == "Suites:") { $1 = ""; suites = $0 }
      next
    }
    $1 == "deb" && !found {
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == "bookworm") { print $i; found = 1 }
    }
    END { stanza() }
  ' "${existing[@]}")
  [ -n "$mirror" ] || die "no apt source names bookworm; set DOCS_CHROOT_MIRROR"
fi

# At most four of the processors that this process may use.
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((c = ${range%-*}; c <= ${range#*-} && ${#cpus[@]} < 4; c++)); do
    cpus+=("$c")
  done
done
[ ${#cpus[@]} -gt 0 ] || die "cannot read the processors this process may use"
cpu_list=$(IFS=,; echo "${cpus[*]}")

command -v debootstrap >/dev/null || die "debootstrap is not installed"
base=$work/base
say "debootstrap bookworm from $mirror"
t=$SECONDS
if ! debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 30 "$work/debootstrap.log" >&2
  [ ! -e "$base/debootstrap/debootstrap.log" ] || tail -n 30 "$base/debootstrap/debootstrap.log" >&2
  die "debootstrap could not make bookworm from $mirror"
fi
say "debootstrap took $((SECONDS - t)) s"
# The host's own checks of the mirror's dates (a mirror that serves a
# dated snapshot needs them off), and no recommended package ever: what
# the documents name must be enough. Assume-Yes answers apt's question,
# which a run without a terminal cannot.
apt-config dump | awk '/^Acquire::Check-(Valid-Until|Date) / { print }' >"$base/etc/apt/apt.conf.d/90host-checks"
cat >"$base/etc/apt/apt.conf.d/90docs-in-chroot" <<'EOF'
APT::Install-Recommends "false";
APT::Get::Assume-Yes "true";
EOF

# system: a copy of the base with the committed tree in /root/NAME/morvelant.
fresh() { # name
  local system=$work/$1
  cp -a "$base" "$system"
  mkdir -p "$system/root/$1/morvelant"
  git -C "$root" archive HEAD | tar -x -C "$system/root/$1/morvelant"
  mount -t proc proc "$system/proc"
  mount -t sysfs sysfs "$system/sys"
  mount --bind /dev "$system/dev"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$system/dev/pts"
}

# Runs a command line in a system's folder, as root, with a clean
# environment, its output in the step's log.
in_system() { # system folder command-line
  taskset -c "$cpu_list" chroot "$work/$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    /bin/bash -c "cd $2 && $3" </dev/null
}

# A document's text with every run of white space made one space.
flat() { tr -s ' \t\n' '   ' <"$root/$1"; }

step_count=0
log=$work/step.log
failed_step() { # document command why
  tail -n 60 "$log" >&2
  die "$1's command \`$2\` $3"
}
# Runs a document's command, which must stand in it as written; a
# placeholder of the document's (P for a prefix, say) may be replaced in
# the line that runs.
written() { # document command
  # The text whole first: grep -q leaves at its match, and a writer cut
  # off by SIGPIPE would fail the pipeline.
  grep -qF -- "$2" <<<"$(flat "$1")" || die "$1 no longer has the command \`$2\`: try the new one here"
}
step() { # system folder document command [command as run]
  local system=$1 folder=$2 document=$3 command=$4 run=${5:-$4} t=$SECONDS status=0
  written "$document" "$command"
  step_count=$((step_count + 1))
  in_system "$system" "$folder" "$run" >"$log" 2>&1 || status=$?
  say "$(printf '%3d s' $((SECONDS - t)))  $system: $document: $run"
  [ $status -eq 0 ] || failed_step "$document" "$command" "failed with status $status"
}
# A command that must fail, saying what it must say.
step_fails() { # system folder document command message
  local system=$1 folder=$2 document=$3 command=$4 message=$5 t=$SECONDS status=0
  written "$document" "$command"
  step_count=$((step_count + 1))
  in_system "$system" "$folder" "$command" >"$log" 2>&1 || status=$?
  say "$(printf '%3d s' $((SECONDS - t)))  $system: $document: $command (must fail)"
  [ $status -ne 0 ] || failed_step "$document" "$command" "passed where it must fail"
  grep -qF -- "$message" "$log" || failed_step "$document" "$command" "failed without saying \"$message\""
}
# A check of what the commands left, run in the system.
holds() { # system folder what command-line
  local status=0
  in_system "$1" "$2" "$4" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || {
    tail -n 30 "$log" >&2
    die "$1: $3 does not hold"
  }
}

# Two frames of 4x2, and the files a program made of them in the
# current folder, kept for comparison.
small_input="printf 'abcdefghijklmnopqrstuvwx' >/root/in.yuv"
two_frames='[ "$(stat -c %s test0000.yuv test0001.yuv)" = "16
16" ] && [ ! -e test0002.yuv ]'

user=/root/user/morvelant
fresh user
say "user's system ready at $((SECONDS - started)) s"
step user "$user" README.md 'apt-get install --no-install-recommends cmake make g++'
step user "$user" README.md 'cmake -S . -B build && cmake --build build -j --target demo'
holds user "$user/build/demo" "the demo's 25 frames of 352x288" \
  'for i in $(seq -f %04g 0 24); do [ "$(stat -c %s test$i.yuv)" = 202752 ]; done && [ ! -e test0025.yuv ]'
test_command='cmake -S . -B build && cmake --build build -j && ctest --test-dir build --output-on-failure'
step_fails user "$user" README.md "$test_command" 'The tests were not built, as GoogleTest was not found'
grep -qF 'GoogleTest not found: the tests are not built' "$log" ||
  failed_step README.md "$test_command" "configured without saying that the tests are not built"
holds user "$user" "the program built without GoogleTest" 'test -x build/morvelant'
step user "$user" README.md 'apt-get install --no-install-recommends libgtest-dev pkg-config'
step user "$user" README.md "$test_command"
step user "$user" HACKING.md 'ctest --test-dir build -LE tooling'
step user "$user" README.md 'cmake --install build --prefix P' 'cmake --install build --prefix /root/prefix'
holds user /root/prefix "the install's files" \
  'test -x bin/morvelant && test -x bin/morvelant-stream && ls share/man/man1/morvelant.1* share/man/man1/morvelant-stream.1* include/morvelant.h lib*/pkgconfig/morvelant.pc lib*/libmorvelant.so* lib*/libmorvelant.a && [ -n "$(find . -name morvelant-config.cmake)" ]'
holds user /root "the installed program's conversion" \
  "$small_input && mkdir prefix-out && cd prefix-out && /root/prefix/bin/morvelant 4 2 /root/in.yuv && $two_frames"
step user "$user" docs/library.md 'cmake --install build'
step user "$user" docs/library.md 'ldconfig'
step user /root docs/library.md 'cc prog.c $(pkg-config --cflags --libs morvelant)' \
  "cp $user/tests/consumer/consumer.c prog.c && cc prog.c \$(pkg-config --cflags --libs morvelant) && ./a.out"

# README.md's examples with the program installed in /usr/local: five
# frames of 1080p, coded with ffmpeg, which the README pipes from, and
# decoded again, converted from a file and through the pipe, alike byte
# for byte.
clips=/root/clips
holds user /root "a clip made with ffmpeg" \
  "apt-get install --no-install-recommends ffmpeg >/dev/null && mkdir $clips && cd $clips &&
   ffmpeg -loglevel error -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 5 -pix_fmt yuv420p clip.mp4 &&
   ffmpeg -loglevel error -i clip.mp4 -f rawvideo -pix_fmt yuv420p clip.yuv"
step user "$clips" README.md 'morvelant 1920 1080 clip.yuv'
step user "$clips" README.md \
  'mkdir clip.frames && cd clip.frames && ffmpeg -loglevel error -i ../clip.mp4 -f rawvideo -pix_fmt yuv420p - | morvelant 1920 1080 /dev/stdin'
holds user "$clips" "the examples' five frames, from the file and through the pipe alike" \
  'for i in 0 1 2 3 4; do [ "$(stat -c %s test000$i.yuv)" = 4147200 ] && cmp test000$i.yuv clip.frames/test000$i.yuv; done &&
   [ ! -e test0005.yuv ] && [ ! -e clip.frames/test0005.yuv ]'

# README.md's Install gives the package commands of docs/packaging.md.
written README.md 'apt-get build-dep ./'
written README.md 'dpkg-buildpackage -us -uc -b'
written README.md 'apt install ../morvelant_*_amd64.deb'
packager=/root/packager/morvelant
fresh packager
say "packager's system ready at $((SECONDS - started)) s"
step packager "$packager" docs/packaging.md 'apt-get build-dep -Pnocheck ./'
step packager "$packager" docs/packaging.md 'dpkg-buildpackage -us -uc -b -Pnocheck'
holds packager "$packager" "a nocheck build without GoogleTest" \
  '! dpkg -s libgtest-dev >/dev/null 2>&1 && ls ../morvelant_*_amd64.deb && [ ! -e obj-x86_64-linux-gnu/tests/program_test ]'
step packager "$packager" docs/packaging.md 'apt-get build-dep ./'
step packager "$packager" docs/packaging.md 'dpkg-buildpackage -us -uc -b'
holds packager "$packager" "the tests in the package build" 'test -x obj-x86_64-linux-gnu/tests/program_test'

# The cross build, once the native one has installed the build
# dependencies; armhf goes the same way.
step packager "$packager" docs/packaging.md 'dpkg --add-architecture arm64 && apt-get update'
step packager "$packager" docs/packaging.md 'apt-get install crossbuild-essential-arm64 libc6-dev:arm64'
step packager "$packager" docs/packaging.md 'dpkg-buildpackage -us -uc -b -aarm64 -Pnocheck'
holds packager "$packager" "an arm64 package" 'dpkg-deb -f ../morvelant_*_arm64.deb Architecture | grep -qx arm64'

step packager "$packager" docs/packaging.md 'apt install ../morvelant_*_amd64.deb'
holds packager /root "the packaged program's conversion" \
  "$small_input && mkdir package-out && cd package-out && morvelant 4 2 /root/in.yuv && $two_frames"
step packager "$packager" docs/packaging.md 'apt remove morvelant'
holds packager / "the package's removal" '! command -v morvelant'

# The two programs, built by hand and packaged, agree byte for byte.
for frame in test0000.yuv test0001.yuv; do
  cmp "$work/user/root/prefix-out/$frame" "$work/packager/root/package-out/$frame" ||
    die "the packaged program's $frame differs from the one installed from the build"
done
say "$step_count commands of the documents worked as written, in $((SECONDS - started)) s"
