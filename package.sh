#!/usr/bin/env bash
# Builds both packages: the .deb for Debian 12 (build-package/packages/) and the Windows zip
# (build-windows/packages/), installing what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

need_packages "${GAME_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

build_preset package
cpack --preset deb

build_preset windows
cpack --preset windows-zip

ls -l build-package/packages/*.deb build-windows/packages/*.zip
