#!/usr/bin/env bash
# On demand, as root (not part of the test run): the .deb on a fresh Debian 12. Builds a
# minimal Debian 12 tree with debootstrap, installs the .deb there with apt (which fetches what
# it depends on and recommends), then starts the game from its menu entry's command on an Xvfb
# display of this machine, takes a screenshot and prints what it found.
# Usage: tests/package/fresh_install.sh [DEB]   (default: what ./package.sh built)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/packages.sh

need_packages debootstrap xvfb xauth xdotool imagemagick
source tools/fresh_tree.sh
deb=$(realpath "${1:-build-package/packages/bopple_1.00_amd64.deb}")
root=$(mktemp -d /tmp/bopple-fresh.XXXXXX)
shot=$root.png
display=:$((90 + RANDOM % 100))

cleanup() {
  pkill -f "Xvfb $display" || true
  fresh_tree_remove "$root"
}
trap cleanup EXIT

fresh_tree_make "$root"
cp "$deb" "$root/tmp/"
fresh_tree_run "$root" bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq /tmp/$(basename "$deb") >/dev/null"

entry=$root/usr/share/applications/org.bopple.Bopple.desktop
grep -E '^(Name|Exec|Icon|Categories)=' "$entry"
command=$(sed -n 's/^Exec=//p' "$entry")

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
DISPLAY=$display fresh_tree_run "$root" "$command" &
game=$!
for _ in $(seq 50); do
  window=$(DISPLAY=$display xdotool search --name '^Bopple$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the installed game opened no window" >&2; exit 1; }
sleep 0.5
DISPLAY=$display import -window "$window" "$shot"
kill "$game" 2>/dev/null || true
echo "the installed game's window: $shot"
