/*
 * Keeps the choice in the address apart from the options in play: Flip changes the first, KickOff
 * copies it over the second, so two flips before a kick-off cancel out.
 */
#include "ui/computer_switch.h"

#include "game/game.h"

namespace ui {

ComputerSwitch::ComputerSwitch(const PageAddress& address)
    : address_(address), playing_(address.Chosen),
      on_(address.Chosen.Computer == Seat::None ? Seat::Right : address.Chosen.Computer) {}

std::string ComputerSwitch::Flip() {
  address_.Chosen.Computer = On() ? Seat::None : on_;
  return HashOf(address_);
}

std::optional<Options> ComputerSwitch::KickOff() {
  if (!Waiting()) return std::nullopt;
  playing_ = address_.Chosen;
  return playing_;
}

bool ComputerSwitch::Takes(std::uint16_t key) { return key == Key::Enter || key == ' '; }

} // namespace ui
