#!/usr/bin/env bash
# On demand, as root (not part of the test run): the .deb on a fresh Debian 12 or 13. Builds a
# minimal tree of the release with debootstrap (tools/fresh_tree.sh), installs the .deb there
# with apt (which fetches what it depends on and recommends), then starts the game from its menu
# entry's command on an Xvfb display of this machine, takes a screenshot and prints what it
# found.
# Usage: tests/package/fresh_install.sh [RELEASE [DEB]]   (RELEASE: bookworm, the default, or
# trixie; DEB: what ./package.sh built, by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/packages.sh
source tools/fresh_tree.sh
fresh_tree_need_root || exit 1

need_packages debootstrap xvfb xauth xdotool imagemagick
release=${1:-bookworm}
deb=$(realpath "${2:-build-package/packages/bopple_1.00_amd64.deb}")
shot=/tmp/bopple-installed-$release.png
export deb shot

# In the tree's namespace: the .deb installed, the game started from its menu entry.
install_and_start() {
  local entry command display window xvfb game
  cp "$deb" "$FRESH_TREE/tmp/"
  fresh_tree_run "$FRESH_TREE" bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq /tmp/$(basename "$deb") >/dev/null"

  entry=$FRESH_TREE/usr/share/applications/org.bopple.Bopple.desktop
  grep -E '^(Name|Exec|Icon|Categories)=' "$entry"
  command=$(sed -n 's/^Exec=//p' "$entry")

  # Xvfb writes the display number it found free.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$FRESH_TREE/tmp/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    display=$(cat "$FRESH_TREE/tmp/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=:$display fresh_tree_run "$FRESH_TREE" "$command" &
  game=$!
  for _ in $(seq 100); do
    window=$(DISPLAY=:$display xdotool search --name '^Bopple$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the installed game opened no window" >&2; return 1; }
  sleep 0.5
  DISPLAY=:$display import -window "$window" "$shot"
  echo "the installed game's window on $release: $shot"
  # The game ends with its display ("the connection to the display was lost").
  kill "$xvfb"
  wait "$game" || true
}
export -f install_and_start

fresh_tree "$release" install_and_start
