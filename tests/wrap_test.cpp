#include <gtest/gtest.h>

#include "ui/options.h"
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

TEST(Unwrapped, TakesOutTheWrappingOfATerminalsText) {
  struct Case {
    const char* Text;
    const char* Whole;
  };
  const Case cases[] = {
      // The longest line gives the width: "four" would not have fitted after "three".
      {"one two three\nfour five\n", "one two three four five\n"},
      // "longest" would have fitted after "short": a line of its own.
      {"short\nlongest line here\n", "short\nlongest line here\n"},
      // The second "four" would have fitted to the last column, 9: the break was the writer's.
      // The long line would not have fitted after it.
      {"four\nfour\n123456789\n", "four\nfour 123456789\n"},
      // An option's words under their column go on after its line; the next option, indented as
      // the first, is a line of its own.
      {"  -a  does a thing and\n      more\n  -b  other\n",
       "  -a  does a thing and more\n  -b  other\n"},
      // The next option begins anew after a long line of words under their column, though its
      // name would not have fitted there.
      {"  -a  does a thing and\n      more and more words\n  -bbbbbbbb\n",
       "  -a  does a thing and more and more words\n  -bbbbbbbb\n"},
      // Another way of writing the paragraph's unindented first line, its first word under the
      // same word there, is a line of its own; a wrapped word under it still goes on. Under an
      // option's words, the same word is one more of them.
      {"Usage: run [-a]\n       run -b\n       run -c\n           -d\n",
       "Usage: run [-a]\n       run -b\n       run -c -d\n"},
      {"  -a  runs a thing\n      runs more\n", "  -a  runs a thing runs more\n"},
      // A line indented less than the one before it is no wrapped word of it.
      {"  indented long line\nless\n", "  indented long line\nless\n"},
      // Empty lines stay, and end a paragraph: what follows one begins anew.
      {"para one is long\nbroken\n\nnext\n", "para one is long broken\n\nnext\n"},
      {"a b c\n\n\nd e\n", "a b c\n\n\nd e\n"},
      // The text's last line break, or none, as it was.
      {"a b c\nd", "a b c d"},
      {"Bopple 1.00\n", "Bopple 1.00\n"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::Unwrapped(c.Text), c.Whole) << c.Text;
}

// The help as a message box shows it: each paragraph and each option a line of its own, for the
// box to wrap at its width.
TEST(Unwrapped, TheHelpInWholeLines) {
  const std::string network =
      ui::kNetworkPlay
          ? "  --host[=PORT]      hosts a match over the network, on PORT (47623 when not given): "
            "a friend on another computer joins with the address and the join code shown; you "
            "play the left paddle, with W and S\n"
            "  --join=HOST[:PORT] joins the match that HOST hosts (an IPv6 address in [] when a "
            "port follows), with --code=CODE, the 6 digits that the host shows; you play the "
            "right paddle, with W and S or the arrows\n"
          : "";
  const std::string usage =
      ui::kNetworkPlay
          ? "\n       bopple --host[=PORT]\n       bopple --join=HOST[:PORT] --code=CODE"
          : "";
  EXPECT_EQ(
      ui::Unwrapped(ui::HelpText()),
      "Usage: bopple [--computer[=SIDE]] [--level=LEVEL]" + usage + "\n" +
          "Bopple, a ball-and-paddle game for two players: W and S move the left paddle, the Up "
          "and Down arrows the right one, and releasing Enter after a goal starts the next "
          "kick-off. The first to 9 goals wins.\n"
          "\n"
          "  --computer[=SIDE]  the computer plays SIDE: right (the arrow keys' paddle, when no "
          "side is given), left, or both, a match that plays itself; playing alone, your paddle "
          "answers W and S and the arrows\n"
          "  --level=LEVEL      how well the computer plays: easy, normal (when not given) or "
          "hard\n" +
          network +
          "  --help             shows this and ends\n"
          "  --version          shows the game's version and ends\n");
}
