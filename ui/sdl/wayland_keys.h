// The seat's keyboard as the compositor tells the game of it, beside SDL's: what SDL 2.26's
// Wayland driver does not pass on. When its window gets the keyboard back, SDL takes nothing
// from wl_keyboard.enter's keys (the keys held at that moment), and it drops the release of a
// key it has not seen pressed; a second wl_keyboard of the game's own, on an event queue of its
// own on SDL's connection, gets both.
#pragma once

#include <SDL2/SDL_video.h>

#include <memory>
#include <optional>
#include <vector>

#include "ui/sdl/keysyms.h"

namespace sdl {

class WaylandKeys {
public:
  WaylandKeys();
  ~WaylandKeys();
  WaylandKeys(const WaylandKeys&) = delete;
  WaylandKeys& operator=(const WaylandKeys&) = delete;

  // The keys held down as the window got the keyboard (call at SDL's FOCUS_GAINED); nullopt
  // when the window is not on Wayland. From then on, Released reports their releases.
  std::optional<std::vector<SystemKey>> HeldAtEnter(SDL_Window* window);

  // The keys released since the last call (or HeldAtEnter), from the compositor's events that
  // SDL has read so far.
  std::vector<SystemKey> Released();

private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

} // namespace sdl
