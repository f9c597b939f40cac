// The game with a controller connected, for the benchmark's goal-pause row: the real SDL window
// and loop (ui::Run), with one of SDL's virtual controllers attached before it starts and left
// untouched. Keys work as in the game.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "game/game.h"
#include "ui/sdl/sdl_window.h"
#include "ui/window.h"

int main() {
  GameState game;
  Rnd serves;
  sdl::Open(game, serves);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "bench pad";
  if (SDL_JoystickAttachVirtualEx(&desc) < 0) {
    std::fprintf(stderr, "bench pad: %s\n", SDL_GetError());
    return EXIT_FAILURE;
  }
  return ui::Run(game, serves, {}); // the window is open already: this runs its loop for good
}
