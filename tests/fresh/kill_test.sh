#!/usr/bin/env bash
# On demand, as root (not part of the test run): a fresh tree's run killed with SIGKILL while
# its suite runs in the tree leaves nothing mounted and nothing running, and tidying /tmp
# afterwards takes nothing of /dev with it. All of it happens in a throwaway mount namespace
# with stand-ins for /tmp (an empty folder of /var/tmp) and /dev (a tmpfs with a few device
# nodes, its own devpts and shm), so that the machine's own are never at stake. The run is
# fresh_tree with a stand-in suite, a process in the tree; with --ci it is .ci/run itself,
# killed once ./run-tests.sh has begun to build in the Debian 12 tree.
# Usage: tests/fresh/kill_test.sh [--ci | RELEASE]   (default: bookworm)
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/../.."
source tools/fresh_tree.sh
fresh_tree_need_root || exit 1
release=${1:-bookworm}
[ "$release" != "--ci" ] || release=bookworm

if [ -z "${KILL_TEST_TMP:-}" ]; then
  KILL_TEST_TMP=$(mktemp -d /var/tmp/bopple-kill-test.XXXXXX)
  export KILL_TEST_TMP
  status=0
  unshare --mount --propagation private -- "$script" "$@" || status=$?
  rm -rf --one-file-system "$KILL_TEST_TMP"
  exit "$status"
fi

chmod 1777 "$KILL_TEST_TMP"
mount --bind "$KILL_TEST_TMP" /tmp
mkdir /tmp/dev
mount -t tmpfs -o mode=755 kill-test-dev /tmp/dev
cp -a /dev/null /dev/zero /dev/full /dev/random /dev/urandom /dev/tty /tmp/dev/
mkdir /tmp/dev/pts /tmp/dev/shm
ln -s pts/ptmx /tmp/dev/ptmx
mount --move /tmp/dev /dev
rmdir /tmp/dev
mount -t devpts -o newinstance,ptmxmode=0666 kill-test-pts /dev/pts
mount -t tmpfs kill-test-shm /dev/shm
touch /dev/shm/kept
# /dev and its /dev/shm, each a file system of its own here.
listing() { find /dev /dev/shm -xdev -printf '%p %y %#m %U\n' | sort -u; }
before=$(listing)

# The suite's stand-in: a process in the tree, as ./run-tests.sh would be, holding its mounts,
# with a file in the tree's /dev/shm, as a program of the suite may leave one.
suite() {
  fresh_tree_run "$FRESH_TREE" /bin/bash -c \
    'touch /dev/shm/suite-file /tmp/suite-running && exec sleep 3600'
}
export -f suite
if [ "${1:-}" = "--ci" ]; then
  CI=true bash .ci/run &
  running=root/bopple/build/CMakeCache.txt # ./run-tests.sh's first build
else
  fresh_tree "$release" suite &
  running=tmp/suite-running
fi
run=$!

# Waits up to SECONDS for COMMAND to succeed.
wait_for() {
  local seconds=$1 _
  shift
  for _ in $(seq "$((seconds * 10))"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
suite_running() { compgen -G "/tmp/bopple-$release.*/$running" >/dev/null; }
wait_for 1800 suite_running || { echo "FAIL: the suite never started in the tree" >&2; exit 1; }
marker=$(compgen -G "/tmp/bopple-$release.*/$running")
tree=${marker%/"$running"}
# Every process of the run, by id: all that descend from it.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
pids=$(descendants "$run")
echo "the suite runs in $tree; the run's processes: $(echo $pids); SIGKILL to $run"
kill -KILL "$run"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
none_left() {
  local pid
  for pid in $pids; do [ ! -e "/proc/$pid" ] || return 1; done
}
wait_for 60 none_left || fail "processes of the run are still there: $(ps -o pid=,args= -p "$(echo $pids | tr ' ' ,)")"
mounts=$(awk 'index($5, "/tmp/") == 1 { print $5 }' /proc/self/mountinfo)
[ -z "$mounts" ] || fail "mounted under /tmp after the kill: $mounts"
[ -d "$tree" ] || fail "the tree vanished: it should stay, for the next run to delete"
rm -rf /tmp/bopple-* 2>/dev/null || true # as anyone tidying /tmp might
after=$(listing)
[ "$after" = "$before" ] ||
  fail "/dev changed: $(wc -l <<<"$before") entries before, $(wc -l <<<"$after") after"
[ -e /dev/shm/kept ] || fail "/dev/shm lost its file"
[ ! -e /dev/shm/suite-file ] || fail "the tree's /dev/shm file is in this machine's /dev/shm"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "ok: after SIGKILL nothing of the run is mounted under /tmp or running, and /dev is intact"
