// Bopple: the game's state lives here, for the whole run; the window does the rest.
#include <string_view>
#include <vector>

#include "game/game.h"
#include "ui/options.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ui::CommandLine line = ui::WithoutNetwork(ui::ReadCommandLine(args));
  if (line.What != ui::CommandLine::Then::Play) return ui::Tell(line);
  GameState game;
  Rnd serves;
  return ui::Run(game, serves, line.Chosen, line.Link);
}
