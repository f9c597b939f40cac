#!/usr/bin/env bash
# The benchmark: builds Release (the game and the floor program) and the web page, runs each
# beside its floor (under Xvfb; in headless Chromium for the page) with scripted input and prints
# one table of medians. RUNS=N sets the number of runs.
# Not a test: nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

need_packages "${GAME_PACKAGES[@]}" xvfb xauth python3 python3-xlib "${WEB_PACKAGES[@]}" \
  "${WEB_TEST_PACKAGES[@]}" "${DESKTOP_TEST_PACKAGES[@]}"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 bench/bench.py build-bench/bopple \
  build-bench/bench/bench_floor "${RUNS:-3}" build-web/bopple.html bench/floor.html \
  build-bench/bench/bench_pad_game
# The game in a headless sway, natively and through Xwayland, beside the floor on its path there.
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 bench/wayland.py build-bench/bopple \
  build-bench/bench/bench_floor "${RUNS:-3}"
