// Who draws the title bar of the game's window on a Wayland desktop, where a program may have to
// draw its own. The compositor, where it offers to (xdg-decoration: KWin, sway); else libdecor's
// plugin, inside the game (GNOME's mutter offers none); else nobody, and the window could be
// neither moved nor closed with the mouse. Then the game goes through Xwayland, whose window
// manager decorates it, where there is one, and otherwise says on standard error what would
// give the window a title bar.
#pragma once

#include <string_view>

namespace ui {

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
