// The page's switch for the computer opponent, beside the line of help: on, the computer plays
// the seat the address named (the right paddle when it named none), at its level; off, two
// players. It may be flipped at any moment, and takes effect at the next kick-off only: the seats
// change only where no key is held, so the choice waits for the goal pause's Enter, whose
// release hands it to Computer::Choose before the kick-off. The address follows each flip at
// once (its other words kept), so that a reload or a shared link keeps the choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/options.h"

namespace ui {

class ComputerSwitch {
public:
  // The switch as the page's address sets it at the start; what it says is in play.
  explicit ComputerSwitch(const PageAddress& address);

  // As chosen, in play or waiting for the next kick-off.
  bool On() const { return address_.Chosen.Computer != Seat::None; }

  // Whether the choice is still to take effect at the next kick-off.
  bool Waiting() const { return address_.Chosen != playing_; }

  // Flipped: the address's hash for the choice now (ui::HashOf).
  std::string Flip();

  // The goal pause's Enter is released, and the next kick-off comes: the options for
  // Computer::Choose, if they differ from those in play. They are in play from now on.
  std::optional<Options> KickOff();

  // While the switch has the keyboard, Enter and Space work it, as they work a button, and are
  // not the game's: neither its press nor its release reaches the game. The movement keys play.
  static bool Takes(std::uint16_t key);

private:
  PageAddress address_; // the choice, as the address says it
  Options playing_;     // the options in play
  Seat on_;             // the computer's seat when the switch is on
};

} // namespace ui
