#!/usr/bin/env bash
# Builds Bopple and runs every test through CTest, installing what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

need_packages "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON # warnings are errors in CI

cmake --preset default -DBOPPLE_WERROR=$werror
cmake --build --preset default
ctest --preset default
