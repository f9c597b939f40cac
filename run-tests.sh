#!/usr/bin/env bash
# Builds Bopple for Linux, for Windows and for the browser and runs every test, installing what
# is missing first: CTest for the game's tests, the page's in Chromium and Firefox, then the
# packages built and checked. With --install-only it installs what they need, and stops. With
# --release-checks it runs what tells one Debian release from another (every build, the unit,
# sanitizer and fuzz tests, the end-to-end tests' window class on X11, on Wayland and under
# wine, the page's tests with its whole matches, as the browsers differ most between releases,
# the packages) and leaves out the desktop's whole matches, Xwayland, KWin, the soak and the SDL
# pads; --without-page-matches runs everything but those whole matches of the page. CI runs the
# one on Debian 13 and the other on Debian 12, so that the two trees take about as long.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
mode=${1:-}
case "$mode" in
  "" | --install-only | --release-checks | --without-page-matches) ;;
  *) echo "usage: $0 [--install-only | --release-checks | --without-page-matches]" >&2; exit 2 ;;
esac
# The tests that --release-checks leaves out, by CTest name.
linux_skipped=() windows_skipped=() page_whole_matches=1
[ "$mode" != --without-page-matches ] || page_whole_matches=0
if [ "$mode" = --release-checks ]; then
  linux_skipped=(--exclude-regex
    '^(e2e\.(wayland\.)?(Computer)?Match|e2e\.link\.test_a_whole_match|e2e\.(xwayland|kwin|gnome)\.|soak$|pads\.sdl$)')
  windows_skipped=(--exclude-regex
    '^wine\.(Match|pads|computer\.ComputerMatch|link\.[A-Za-z]+\.test_a_whole_match)')
fi

need_packages "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${DESKTOP_TEST_PACKAGES[@]}" \
  "${FUZZ_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}" \
  "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}" "${LINT_PACKAGES[@]}" \
  "${PACKAGE_PACKAGES[@]}" "${PACKAGE_TEST_PACKAGES[@]}"
tools/eslint/run.sh --install-only
[ "$mode" != --install-only ] || exit 0

# Linux: the game on SDL2, its unit tests and its end-to-end tests.
build_preset default
ctest --preset default "${linux_skipped[@]}"

# The unit and property tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
build_preset sanitize
ctest --preset sanitize

# The fuzz targets built and each given a short run from a fixed seed: the rules, and the network
# link's message readers; tests/fuzz.sh alone fuzzes for longer.
tests/fuzz.sh rules -seed=1 -runs=20000
tests/fuzz.sh link -seed=1 -runs=1000000

# Windows: bopple.exe cross-built with MinGW-w64, the same tests under wine.
build_preset windows
ctest --preset windows "${windows_skipped[@]}"

# The web page: bopple.html built with Emscripten, played in headless Chromium and Firefox ESR,
# its ball held against the headless window's and its pictures against the Linux window's, and
# as the Linux window's guest over the loopback (tests/web; the replay program and the Linux
# window come from the default preset).
build_preset web
tools/eslint/run.sh
(cd tests/web && BOPPLE_PAGE=../../build-web/bopple.html BOPPLE_EXE=../../build/bopple \
  BOPPLE_REPLAY=../../build/tests/bopple_replay BOPPLE_SHOTS=../../build/shots \
  BOPPLE_WHOLE_MATCHES=$page_whole_matches PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m unittest -v page_test pads_test link_page_test)

# The packages: the .deb and the two zips built, then checked. In CI, as root, the .deb is
# also installed on the machine, started from its menu entry's command, and removed.
./package.sh
install_test=0
[ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ] && install_test=1
(cd tests/package && BOPPLE_INSTALL_TEST=$install_test PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m unittest -v package_test)
