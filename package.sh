#!/usr/bin/env bash
# Builds the packages: the .deb (build-package/packages/; built on Debian 12, it installs on 12
# and 13), the Windows zip (build-windows/packages/) and the web page's zip (build-web/packages/),
# installing what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

need_packages "${GAME_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WEB_PACKAGES[@]}" \
  "${PACKAGE_PACKAGES[@]}"

# The page first: the .deb and the Windows zip carry it too, for a host to serve.
build_preset web
cpack --preset web-zip

build_preset package
cpack --preset deb

build_preset windows
cpack --preset windows-zip

ls -l build-package/packages/*.deb build-windows/packages/*.zip build-web/packages/*.zip
