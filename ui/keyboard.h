// The keyboard as a window has it: its keys as the game's (ui/paddles.h), let go of when the
// window loses it, and taken back, keys still held and all, when the window gets it again. The
// same for every backend; each tells of its keys and its focus in its own way and sends what
// comes back through its HeldKeys to KeyDown and KeyUp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/held_keys.h"

namespace ui {

// The keys of the keyboard that are down, as the game's keys. With two players each key is its
// own; a player alone has both pairs for one paddle, so W and Up may hold the same game key, and
// that key is let go of only when neither is down.
class KeyboardKeys {
public:
  // A key of the keyboard went down (an auto-repeat too): the game's key it presses, if it plays.
  std::optional<std::uint16_t> Down(std::uint16_t key);

  // A key of the keyboard went up: the game's key it releases, if it plays and no other key of
  // the keyboard still holds that game key.
  std::optional<std::uint16_t> Up(std::uint16_t key);

  // The window has the keyboard back: the keys `down` says are held count as down again. Returns
  // what to ask HeldKeys::Regain: whether a game key is held by the keyboard's keys.
  std::function<bool(std::uint16_t)> Regain(const std::function<bool(std::uint16_t)>& down);

  // Nothing is down any more: the window lost the keyboard, or the seats changed.
  void LetGo() { down_.clear(); }

private:
  std::vector<std::uint16_t> down_; // the keys of the keyboard down, each once
};

class KeyboardFocus {
public:
  // The window lost the keyboard: the key-ups go to another window now. The movement keys the
  // keyboard held are released (the KeyUps returned, in the order pressed, for those no other
  // source holds); Enter is forgotten, as its release, wherever it happens, is not the game's.
  // The keys of the keyboard down are forgotten.
  std::vector<std::uint16_t> Lose(HeldKeys& held, KeyboardKeys& keys);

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
