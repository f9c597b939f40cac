#!/usr/bin/env bash
# Builds Bopple for Linux and for Windows and runs every test through CTest, installing what
# is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

need_packages "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON # warnings are errors in CI

# Linux: the game on SDL2, its unit tests and its end-to-end tests.
cmake --preset default -DBOPPLE_WERROR=$werror
cmake --build --preset default
ctest --preset default

# The unit and property tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset sanitize -DBOPPLE_WERROR=$werror
cmake --build --preset sanitize
ctest --preset sanitize

# Windows: bopple.exe cross-built with MinGW-w64, the same tests under wine.
cmake --preset windows -DBOPPLE_WERROR=$werror
cmake --build --preset windows
ctest --preset windows
