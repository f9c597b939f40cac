# Sourced, as root: a fresh Debian 12 tree (debootstrap's minbase bookworm), for trying the
# project's commands on a machine that has nothing installed by hand.
#
# fresh_tree_make DIR: makes the tree in DIR (which must exist and be empty), binds /proc, /dev,
# /dev/pts, /dev/shm and the X sockets' folder into it, and gives it this machine's name
# servers. Downloaded .deb files are kept in FRESH_TREE_CACHE between runs (debootstrap's and
# apt's alike); the tree itself is always new.
# fresh_tree_run DIR COMMAND...: runs COMMAND as root in the tree with a clean environment
# (plus CI, DISPLAY and FRESH_TREE_ENV's NAME=VALUE words).
# fresh_tree_remove DIR: ends every process still running in the tree, unbinds and deletes it.

FRESH_TREE_CACHE=${FRESH_TREE_CACHE:-/var/cache/bopple-fresh-tree}
FRESH_TREE_MOUNTS=(proc dev dev/pts dev/shm tmp/.X11-unix var/cache/apt/archives)

fresh_tree_make() {
  local root=$1
  mkdir -p "$FRESH_TREE_CACHE/debootstrap" "$FRESH_TREE_CACHE/apt/partial"
  chmod 755 "$root" # apt downloads as its own user
  debootstrap --variant=minbase --cache-dir="$FRESH_TREE_CACHE/debootstrap" bookworm "$root" \
    >"$root.debootstrap.log" 2>&1 || { cat "$root.debootstrap.log" >&2; return 1; }
  rm -f "$root.debootstrap.log"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix"
  chmod 1777 /tmp/.X11-unix "$root/tmp/.X11-unix"
  mount -t proc proc "$root/proc"
  local mount
  for mount in dev dev/pts dev/shm tmp/.X11-unix; do
    mount --bind "/$mount" "$root/$mount"
  done
  mount --bind "$FRESH_TREE_CACHE/apt" "$root/var/cache/apt/archives"
  chroot "$root" chown _apt:root /var/cache/apt/archives/partial
}

fresh_tree_run() {
  local root=$1
  shift
  # shellcheck disable=SC2086 # FRESH_TREE_ENV is a list of NAME=VALUE words
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/local/games:/usr/games \
    CI="${CI:-}" ${DISPLAY:+DISPLAY=$DISPLAY} ${FRESH_TREE_ENV:-} "$@"
}

fresh_tree_remove() {
  local root=$1 proc i
  [ -d "$root" ] || return 0
  for _ in 1 2 3; do # wineserver and Xvfb may outlive the command that started them
    for proc in /proc/[0-9]*; do
      [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -9 "${proc#/proc/}" 2>/dev/null
    done
    sleep 0.5
  done
  for ((i = ${#FRESH_TREE_MOUNTS[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "$root/${FRESH_TREE_MOUNTS[i]}"; then umount -l "$root/${FRESH_TREE_MOUNTS[i]}"; fi
  done
  # A bind of this machine's own folders that is still there would be deleted with the tree.
  for i in "${FRESH_TREE_MOUNTS[@]}"; do
    if mountpoint -q "$root/$i"; then
      echo "fresh tree: $root/$i is still mounted; the tree is left in place" >&2
      return 1
    fi
  done
  rm -rf --one-file-system "$root"
}
