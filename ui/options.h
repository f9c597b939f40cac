// What a player may choose when starting the game: nothing, or a computer opponent on one side
// or both, at a level. With nothing chosen the game is two players, as it has always been.
//
// Two ways in, read here for every build: the desktop program's command line (bopple --computer,
// --computer=left|right|both, --level=easy|normal|hard, --help, --version), and the page's
// address hash (#computer, #computer=right&level=hard), whose one grammar of &-separated words
// also carries the page's own words (trace) and any that a later version adds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/opponent.h"

namespace ui {

// Which paddles the computer plays.
enum class Seat : std::uint8_t { None, Left, Right, Both };

struct Options {
  Seat Computer = Seat::None;
  Level Skill = Level::Normal;
  friend bool operator==(const Options&, const Options&) = default;
};

// The command line read: play with the options, or say something and end.
struct CommandLine {
  enum class Then : std::uint8_t {
    Play,    // open the window with Chosen
    Help,    // show HelpText() and end with status 0
    Version, // show VersionText() and end with status 0
    Refuse,  // show Error (and the hint to --help) and end with status 2
  } What = Then::Play;
  Options Chosen;
  std::string Error; // for Refuse: what was wrong, in one line
};

// Reads the arguments that follow the program's name. The first of --help and --version wins
// over anything else, a wrong argument included; a later option overrides an earlier one of the
// same kind. --level without --computer is refused: it would choose nothing.
CommandLine ReadCommandLine(const std::vector<std::string_view>& args);

// What the program says for `line` when it is not to play: --help's or --version's text, or
// the error with a pointer to --help; and the status it then ends with, 0 or 2.
std::string SaidFor(const CommandLine& line);
int StatusFor(const CommandLine& line);

// What --help says: how to start the game and what each option does.
std::string HelpText();

// What --version says.
std::string VersionText();

// The page's address hash, "#..." or empty: the options it names, and every other word kept as
// it stands, so that writing it back changes only the options. A word the page does not know,
// or a value it does not know, is left alone and chooses nothing.
struct PageAddress {
  Options Chosen;
  std::vector<std::string> Others; // the other words, in their order (trace, ...)
  bool Has(std::string_view word) const;
};
PageAddress ReadHash(std::string_view hash);

// The hash for `address`: its options first ("computer" alone for the right paddle, "level=..."
// for any level but normal, with the computer off too, so that the page's switch keeps it), then
// the other words; empty when there are no words at all.
std::string HashOf(const PageAddress& address);

} // namespace ui
