# Sourced by the scripts at the root: installs the Debian packages a command needs, and builds
# a CMake preset.
#
# need_packages PKG...: installs those of PKG that are missing. As root it runs apt-get; as
# anyone else it prints the exact apt-get line to run and stops.
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  # npm comes with the nodejs of some other sources than Debian's, which conflicts with
  # Debian's npm package: a working npm will do.
  if [[ " ${missing[*]} " == *" npm "* ]] && command -v npm >/dev/null &&
    [ "$(dpkg-query -W -f='${Status}' nodejs 2>/dev/null)" = "install ok installed" ]; then
    local kept=()
    for pkg in "${missing[@]}"; do [ "$pkg" = npm ] || kept+=("$pkg"); done
    missing=("${kept[@]}")
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Bopple needs these packages first:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_preset NAME: configures and builds the CMake preset NAME; with CI=true compiler warnings
# are errors.
build_preset() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake --preset "$1" -DBOPPLE_WERROR=$werror
  cmake --build --preset "$1"
}

# Building the game and its Linux window; wayland-protocols for the descriptions of the
# protocols that the window speaks beside SDL, whose code libwayland-dev's wayland-scanner makes;
# libboost-dev for the network link's Boost.Beast and Boost.Asio, header-only, whose headers the
# Windows build uses too.
GAME_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev
  libx11-dev libwayland-dev libxkbcommon-dev wayland-protocols libboost-dev fonts-terminus-otb)
# The unit tests, and the end-to-end tests in a real X display: Xvfb with and without the core
# fonts (xfonts-base), xrdb (x11-xserver-utils) for a scaled desktop's resources, tesseract to
# read the winner's box, python3-websockets to send a host frames that no guest would.
TEST_PACKAGES=(googletest libgtest-dev xvfb xauth xfonts-base xdotool x11-utils x11-xserver-utils
  imagemagick python3 python3-xlib tesseract-ocr tesseract-ocr-eng python3-websockets)
# The end-to-end tests of what desktops add: a Wayland session, headless sway with its Xwayland,
# grim for its screenshots (swaymsg comes with sway; the virtual keyboard is the tests' own), and
# Mesa's software OpenGL, which SDL's accelerated surface needs under Wayland where there is no
# GPU; a session D-Bus and its monitor, to see the game ask for the screen to stay awake. And a
# headless KWin (kwin-wayland), asked over its session bus through python3-dbus for its
# screenshots and its scripts (the fake keyboard and the output's scale are the tests' own); a
# headless GNOME Shell (gnome-shell, mutter with it), asked over its session bus for its windows,
# screenshots, keys and scale, with libdecor's plugin (libdecor-0-plugin-1-cairo), which draws
# the title bar GNOME users see on the game's window.
DESKTOP_TEST_PACKAGES=(sway xwayland grim libgl1 libegl1 libgl1-mesa-dri dbus-daemon dbus-bin
  kwin-wayland python3-dbus gnome-shell libdecor-0-plugin-1-cairo)
# The fuzz target: the release's own clang (14 on Debian 12, 19 on 13) with its libFuzzer and
# sanitizer runtimes and its llvm, for the symbolizer that puts function names and lines in a
# finding's stack trace. The three are the release's metapackages, so their versions match.
FUZZ_PACKAGES=(clang libclang-rt-dev llvm)
# The Windows build, cross-built here and tested under wine.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine64 icoutils)
# Its focus test under wine: a window manager, as wine 10 tells a program that the keyboard went
# to another window only where one manages the windows.
WINDOWS_TEST_PACKAGES=(openbox)
# The web page: Debian's Emscripten, and Terminus turned into the page's letters by python3 with
# python3-fonttools; its tests in headless Chromium through Selenium and in
# headless Firefox ESR over WebDriver BiDi (python3-websockets), with a monospace face for the
# labels.
WEB_PACKAGES=(emscripten python3 python3-fonttools fonts-terminus-otb)
WEB_TEST_PACKAGES=(chromium chromium-driver python3-selenium firefox-esr python3-websockets
  fonts-dejavu-core)
# Linting the page's JavaScript: eslint from the npm registry (tools/eslint), on Node.js and npm.
LINT_PACKAGES=(nodejs npm)
# Building the packages: CPack's .deb computes its dependencies with dpkg-shlibdeps and file.
PACKAGE_PACKAGES=(dpkg-dev file)
# Checking the packages: lintian, the desktop entry's and the metainfo's validators,
# hardening-check.
PACKAGE_TEST_PACKAGES=(lintian desktop-file-utils appstream devscripts)
