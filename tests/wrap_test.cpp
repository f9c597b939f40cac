#include <gtest/gtest.h>

#include "ui/wrap.h"

namespace {
// A fixed-pitch font 8 pixels to a character, like the labels' font.
int EightEach(std::string_view text) { return static_cast<int>(text.size()) * 8; }
} // namespace

TEST(WrapAtSpaces, BreaksAtSpacesToTheWidth) {
  struct Case {
    const char* Text;
    int Width;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      // The goal messages in the Status label, 185 wide: two lines each.
      {"Left Player makes a goal! Press ENTER.",
       185,
       {"Left Player makes a", "goal! Press ENTER."}},
      {"Right Player makes a goal! Press ENTER.",
       185,
       {"Right Player makes a", "goal! Press ENTER."}},
      {" 0 : 0 ", 70, {"0 : 0"}},
      {"", 70, {}},
      {"exactly", 56, {"exactly"}},
      {"a b", 16, {"a", "b"}},
      {"unbreakable word", 40, {"unbreakable", "word"}},
      {"two  spaces", 200, {"two spaces"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::WrapAtSpaces(c.Text, c.Width, EightEach), c.Lines) << c.Text;
}
