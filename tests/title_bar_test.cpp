#include <gtest/gtest.h>

#include "ui/title_bar.h"

namespace {

using ui::TitleBar;

// Every desktop there is, by what it offers: the compositor's own title bars come first, then
// libdecor's, then Xwayland's window manager; with none of them the window has none.
TEST(TitleBar, OnWayland) {
  struct Case {
    bool Decorates, Plugin, Xwayland;
    TitleBar Way;
  } const cases[] = {
      {true, false, false, TitleBar::Compositor}, // sway, KWin
      {true, true, true, TitleBar::Compositor},
      {false, true, false, TitleBar::Libdecor}, // mutter with libdecor's plugin
      {false, true, true, TitleBar::Libdecor},
      {false, false, true, TitleBar::Xwayland}, // mutter without it
      {false, false, false, TitleBar::Missing}, // ... and without Xwayland
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::TitleBarOnWayland(c.Decorates, c.Plugin, c.Xwayland), c.Way)
        << c.Decorates << c.Plugin << c.Xwayland;
  }
  EXPECT_NE(ui::kNoTitleBar.find("libdecor-0-plugin-1-cairo"), std::string_view::npos);
}

// Before SDL starts: X11 comes first, so Wayland is possible only without an X display or when
// named, and never without XDG_RUNTIME_DIR.
TEST(TitleBar, MayChooseWayland) {
  struct Case {
    std::string_view Display, Driver;
    bool RuntimeDir, May;
  } const cases[] = {
      {":0", "", true, false},           // an X11 session, or Xwayland on a Wayland one
      {":0", "wayland", true, true},     // told to
      {":0", "x11,Wayland", true, true}, // ... in a list, with a capital
      {":0", "x11", true, false},        // told not to
      {"", "", true, true},              // Wayland without Xwayland
      {"", "", false, false},            // nothing libwayland could connect to
      {"", "wayland", false, false},     // ... even when told
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::MayChooseWayland(c.Display, c.Driver, c.RuntimeDir), c.May)
        << c.Display << "|" << c.Driver << "|" << c.RuntimeDir;
  }
}

} // namespace
