#!/usr/bin/env bash
# Builds Bopple and starts it, installing what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

need_packages "${GAME_PACKAGES[@]}"

cmake --preset play >/dev/null
cmake --build --preset play
exec ./build-play/bopple
