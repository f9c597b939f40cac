// The keyboard as a window has it: let go of when the window loses it, and taken back, keys
// still held and all, when the window gets it again. The same for every backend; each tells of
// its focus in its own way and sends what comes back to KeyDown and KeyUp.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/held_keys.h"

namespace ui {

class KeyboardFocus {
public:
  // The window lost the keyboard: the key-ups go to another window now. The movement keys the
  // keyboard held are released (the KeyUps returned, in the order pressed, for those no other
  // source holds); Enter is forgotten, as its release, wherever it happens, is not the game's.
  std::vector<std::uint16_t> Lose(HeldKeys& held);

  // Whether the window has lost the keyboard since it last came back (or since NewWindow).
  bool Away() const { return away_; }

  // The window has the keyboard again: whether it comes back from a loss, so that the keys still
  // held down are to count as pressed again (HeldKeys::Regain). It is back from then on.
  bool ComeBack();

  // A new window of the game's has the keyboard from the start: taking it over from the game's
  // old window is no coming back, and presses nothing.
  void NewWindow() { away_ = false; }

private:
  bool away_ = false;
};

} // namespace ui
