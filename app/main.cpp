// Bopple: the game's state lives here, for the whole run; the window does the rest.
#include "game/game.h"
#include "ui/window.h"

int main() {
  GameState game;
  Rnd serves;
  return ui::Run(game, serves);
}
