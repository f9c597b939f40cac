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

} // namespace
