// Who draws the title bar of the game's window on a Wayland desktop, where a program may have to
// draw its own. The compositor, where it offers to (xdg-decoration: KWin, sway); else libdecor's
// plugin, inside the game (GNOME's mutter offers none); else nobody, and the window could be
// neither moved nor closed with the mouse. Then the game goes through Xwayland, whose window
// manager decorates it, where there is one, and otherwise says on standard error what would
// give the window a title bar.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace ui {

// Whether SDL may open the window on Wayland, so that what draws its title bar there is worth
// looking for before SDL starts: it tries X11 first, so only without an X display, or when
// SDL_VIDEODRIVER names wayland (in any case, as SDL reads it). libwayland cannot connect
// without XDG_RUNTIME_DIR. An empty view stands for a variable that is not set.
inline bool MayChooseWayland(std::string_view display, std::string_view videoDriver,
                             bool runtimeDir) {
  if (!runtimeDir) return false;
  std::string driver(videoDriver);
  std::transform(driver.begin(), driver.end(), driver.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return display.empty() || driver.find("wayland") != std::string::npos;
}

enum class TitleBar { Compositor, Libdecor, Xwayland, Missing };

constexpr TitleBar TitleBarOnWayland(bool compositorDecorates, bool libdecorPlugin, bool xwayland) {
  if (compositorDecorates) return TitleBar::Compositor;
  if (libdecorPlugin) return TitleBar::Libdecor;
  return xwayland ? TitleBar::Xwayland : TitleBar::Missing;
}

// Said on standard error, once, when the window has no title bar.
inline constexpr std::string_view kNoTitleBar =
    "bopple: the window has no title bar on this desktop; libdecor-0-plugin-1-cairo gives it one";

} // namespace ui
