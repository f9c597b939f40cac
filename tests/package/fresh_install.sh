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

need_packages debootstrap xvfb xauth xdotool imagemagick python3
release=${1:-bookworm}
deb=$(realpath "${2:-build-package/packages/bopple_1.00_amd64.deb}")
# A new file of its own for the screenshot: /tmp is everyone's.
shot=$(mktemp --tmpdir "bopple-installed-$release.XXXXXX.png")
export deb shot

# In the tree's namespace: the .deb installed, the game started from its menu entry.
install_and_start() {
  local entry command display window xvfb game
  # Into root's own folder of the tree: its /tmp is open to every user of this machine.
  cp "$deb" "$FRESH_TREE/root/"
  fresh_tree_run "$FRESH_TREE" bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq /root/$(basename "$deb") >/dev/null"

  entry=$FRESH_TREE/usr/share/applications/org.bopple.Bopple.desktop
  grep -E '^(Name|Exec|Icon|Categories)=' "$entry"
  command=$(sed -n 's/^Exec=//p' "$entry")

  # Xvfb writes the display number it found free; -noreset, so that no client's leaving resets
  # it while the game connects.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$FRESH_TREE/root/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    display=$(cat "$FRESH_TREE/root/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
  fresh_tree_share_display "$FRESH_TREE" "$display"
  DISPLAY=:$display fresh_tree_run "$FRESH_TREE" "$command" &
  game=$!
  for _ in $(seq 100); do
    window=$(DISPLAY=:$display xdotool search --name '^Bopple$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the installed game opened no window" >&2; return 1; }
  # The first frame, whole, as the end-to-end tests judge one.
  DISPLAY=:$display /usr/bin/python3 -c "$first_frame" "$window" ||
    { echo "the installed game's first frame was not complete within 10 s" >&2; return 1; }
  DISPLAY=:$display import -window "$window" "$shot"
  echo "the installed game's window on $release: $shot"
  # The game ends with its display ("the connection to the display was lost"), within 10 s.
  kill "$xvfb"
  for _ in $(seq 100); do
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$game" 2>/dev/null; then
    echo "the installed game did not end within 10 s of its display" >&2
    kill -KILL "$game"
    return 1
  fi
  wait "$game" || true
}
first_frame='
import subprocess, sys
sys.path.insert(0, "tests/e2e")
from window_test import kickoff_painted
from xsession import Picture, wait_for

def painted():
    ppm = subprocess.run(["import", "-window", sys.argv[1], "-depth", "8", "ppm:-"],
                         capture_output=True, timeout=20).stdout
    return bool(ppm) and kickoff_painted(Picture.from_ppm(ppm))

sys.exit(0 if wait_for(painted, 10) else 1)
'
export first_frame
export -f install_and_start

fresh_tree "$release" install_and_start
