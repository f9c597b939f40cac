# Sourced, as root: fresh Debian trees (debootstrap's minbase of bookworm, Debian 12, or of
# trixie, Debian 13), for trying the project's commands on a machine that has nothing installed
# by hand.
#
# fresh_tree RELEASE COMMAND...: makes a new tree of RELEASE in a folder under /tmp, runs
# COMMAND (a program, or a function exported with export -f) with FRESH_TREE naming the folder,
# then deletes the tree, and returns COMMAND's status. The tree's whole life, from its first
# mount to its last process, is spent in a mount and PID namespace of its own: no mount of it is
# ever seen outside, and when the run ends, however it ends (SIGKILL included), every process in
# the namespace ends and its mounts vanish with it. Only then is the folder deleted, and only if
# nothing is mounted under it. One tree of a release at a time: a second run waits for the first
# and says so. Downloaded .deb files are kept in FRESH_TREE_CACHE/RELEASE between runs
# (debootstrap's and apt's alike); the tree itself is always new.
# fresh_tree_run DIR COMMAND...: (within fresh_tree's COMMAND) runs COMMAND as root in the tree
# with a clean environment (plus CI, DISPLAY, NODE_EXTRA_CA_CERTS for the machine's certificate
# authorities, and FRESH_TREE_ENV's NAME=VALUE words).
# fresh_tree_offline DIR COMMAND...: the same in a network namespace of its own with only a
# loopback device, so that no abstract socket (an X server's among them) is shared with this
# machine.
#
# The tree shares this machine's network for apt, and nothing else of its /tmp and /dev: it has
# an X socket folder and a /dev/shm of its own.

FRESH_TREE_CACHE=${FRESH_TREE_CACHE:-/var/cache/bopple-fresh-tree}
FRESH_TREE_SCRIPT=$(realpath "${BASH_SOURCE[0]}")
# The releases' locks, in a folder only root can write to, wherever the cache is.
FRESH_TREE_LOCKS=/run
# The certificate authorities this machine trusts, and where the tree keeps a copy of them.
FRESH_TREE_MACHINE_CAS=/etc/ssl/certs/ca-certificates.crt
FRESH_TREE_CAS_INSIDE=/usr/local/share/bopple-fresh-tree/machine-cas.crt

fresh_tree() {
  local release=$1 root lock status=0
  shift
  fresh_tree_need_root || return 1
  [[ $release =~ ^[a-z]+$ ]] || { echo "fresh tree: no such release: $release" >&2; return 1; }
  mkdir -p "$FRESH_TREE_CACHE/$release"
  exec {lock}>"$FRESH_TREE_LOCKS/bopple-fresh-tree.$release.lock"
  if ! flock -n "$lock"; then
    echo "fresh tree: another run is using a $release tree; waiting for it" >&2
    flock "$lock"
  fi
  fresh_tree_sweep "$release"
  root=$(mktemp -d "/tmp/bopple-$release.XXXXXX")
  # The namespace's first process is killed when unshare dies, and unshare when this shell
  # dies; the kernel then ends everything else in the namespace.
  setpriv --pdeathsig KILL -- \
    unshare --mount --propagation private --pid --fork --kill-child=KILL --mount-proc -- \
    /bin/bash -c 'set -euo pipefail; source "$0"; fresh_tree_inside "$@"' \
    "$FRESH_TREE_SCRIPT" "$release" "$root" "$@" || status=$?
  fresh_tree_delete "$root" || { [ "$status" -ne 0 ] || status=1; }
  exec {lock}>&-
  return "$status"
}

# fresh_tree_need_root: says in one line, run by anyone but root, that fresh trees need root.
fresh_tree_need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  echo "fresh tree: needs root (debootstrap, chroot and mounts); run it as root" >&2
  return 1
}

# In the namespace, as its first process: the tree made, then COMMAND. Whatever is still
# running when this returns (wineserver, a stray Xvfb) is ended by the kernel with it.
fresh_tree_inside() {
  local release=$1 root=$2
  shift 2
  fresh_tree_make "$release" "$root"
  export FRESH_TREE=$root
  "$@"
}

fresh_tree_make() {
  local release=$1 root=$2 log
  local cache=$FRESH_TREE_CACHE/$release
  mkdir -p "$cache/debootstrap" "$cache/apt/partial"
  chmod 755 "$root" # apt downloads as its own user
  log=$(debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$release" "$root" 2>&1) ||
    { echo "$log" >&2; return 1; }
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # This machine's certificate authorities, as its network may need them for HTTPS (the npm
  # registry, where a proxy of the network's may sign): Node.js in the tree trusts them besides
  # its own (fresh_tree_run), and nothing else does.
  if [ -f "$FRESH_TREE_MACHINE_CAS" ]; then
    install -D -m 644 "$FRESH_TREE_MACHINE_CAS" "$root$FRESH_TREE_CAS_INSIDE"
  fi
  # localhost without a name server, for what runs offline (minbase has no /etc/hosts).
  [ -e "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n' \
    >"$root/etc/hosts"
  # The tree's own X socket folder, made here: mkdir fails on anything already there, a
  # symbolic link included, as /tmp in the tree is open to every user of this machine.
  mkdir -m 1777 "$root/tmp/.X11-unix"
  fresh_tree_own_folder "$root/tmp/.X11-unix" || return 1
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs -o nosuid,nodev,mode=1777 fresh-tree-shm "$root/dev/shm"
  mount --bind "$cache/apt" "$root/var/cache/apt/archives"
  chroot "$root" chown _apt:root /var/cache/apt/archives/partial
}

fresh_tree_run() {
  local root=$1 cas=
  shift
  [ -f "$root$FRESH_TREE_CAS_INSIDE" ] && cas=NODE_EXTRA_CA_CERTS=$FRESH_TREE_CAS_INSIDE
  # shellcheck disable=SC2086 # FRESH_TREE_ENV is a list of NAME=VALUE words
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/local/games:/usr/games \
    CI="${CI:-}" ${DISPLAY:+DISPLAY=$DISPLAY} $cas ${FRESH_TREE_ENV:-} "$@"
}

fresh_tree_offline() {
  unshare --net -- /bin/bash -c 'ip link set lo up && source "$0" && fresh_tree_run "$@"' \
    "$FRESH_TREE_SCRIPT" "$@"
}

# fresh_tree_share_display DIR NUMBER: (within fresh_tree's COMMAND) gives the tree this
# machine's X display NUMBER, and nothing else of its X displays: the display's socket bound onto
# a file of the tree's own X socket folder, made new for it. fresh_tree_unshare_display DIR
# NUMBER takes it back.
fresh_tree_share_display() {
  local folder=/tmp/.X11-unix socket target
  [[ $2 =~ ^[0-9]+$ ]] || { echo "fresh tree: no such X display: $2" >&2; return 1; }
  socket=$folder/X$2 target=$1/tmp/.X11-unix/X$2
  fresh_tree_own_folder "$folder" || return 1
  if [ -L "$socket" ] || [ ! -S "$socket" ] || [ "$(stat -c %u "$socket")" != 0 ]; then
    echo "fresh tree: $socket is not a socket of root's own" >&2
    return 1
  fi
  # noclobber: the file is made with O_EXCL, so nothing already there is bound over.
  (set -o noclobber && : >"$target") || return 1
  mount --bind "$socket" "$target"
}

fresh_tree_unshare_display() {
  umount "$1/tmp/.X11-unix/X$2" && rm -f "$1/tmp/.X11-unix/X$2"
}

# fresh_tree_own_folder DIR: whether DIR is a real folder (no symbolic link) owned by root, as
# a folder that root makes or works in must be; says what it is otherwise.
fresh_tree_own_folder() {
  if [ -L "$1" ] || [ ! -d "$1" ] || [ "$(stat -c %u "$1")" != 0 ]; then
    echo "fresh tree: $1 is not a folder of root's own: $(ls -ld "$1" 2>&1)" >&2
    return 1
  fi
}

# Mount points at or under DIR, as this namespace sees them.
fresh_tree_mounts() {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo
}

fresh_tree_delete() {
  local root=$1 mounts
  mounts=$(fresh_tree_mounts "$root")
  if [ -n "$mounts" ]; then
    echo "fresh tree: left in place, as these are mounted in it: $mounts" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

# Trees of RELEASE left by runs that were killed: with the release's lock held, none is in use.
fresh_tree_sweep() {
  local dir
  for dir in /tmp/bopple-"$1".*; do
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ "$(stat -c %u "$dir")" = 0 ] || continue
    echo "fresh tree: deleting $dir, left by a run that was killed" >&2
    fresh_tree_delete "$dir" || true
  done
}
