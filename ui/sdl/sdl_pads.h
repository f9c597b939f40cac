// The controllers SDL's GameController API finds, as the players' pads (ui/pads.h).
//
// Each pad is known by its SDL instance id, so that a pad's arrival seen twice (at the start and
// in its event) counts once. SDL's own mappings, and a gamecontrollerdb.txt of the player's
// (PadMappingsFile), tell what each controller's buttons and axes are. Steam's virtual pads,
// where there are any, stand for the controllers Steam has taken: the others are set aside
// then, so that one controller never moves a paddle twice.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "ui/pads.h"

namespace sdl {

// $XDG_CONFIG_HOME/bopple/gamecontrollerdb.txt, else ~/.config/bopple/gamecontrollerdb.txt.
std::string PadMappingsFile();

class SdlPads {
public:
  // Starts SDL's game controller subsystem with the player's mappings, the first time only.
  // Without it (SDL cannot start it) there are no pads and nothing else changes.
  void Start();

  // Takes SDL's controller arrivals and departures: the key changes that come of them.
  // Returns false for any other event.
  bool Handle(const SDL_Event& event, std::vector<ui::PadKey>& changes);

  // Reads every pad that plays: what it pressed and released since the last poll, then the
  // directions it holds pressed again.
  std::vector<ui::PadKey> Poll();

  // Whether a pad is connected: only then is there anything to poll.
  bool Any() const { return pads_.Any(); }

private:
  struct Device {
    SDL_JoystickID Id;
    SDL_GameController* Controller;
    bool Steam; // Steam's virtual pad
  };
  void Count(std::vector<ui::PadKey>& changes);

  bool started_ = false;
  std::vector<Device> devices_; // in the order they came
  ui::Pads pads_;
};

} // namespace sdl
