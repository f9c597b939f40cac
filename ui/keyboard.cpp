/*
 * Records which physical keys are down and maps them to game keys each time it is asked, while
 * KeyboardFocus remembers whether the keyboard was lost. Lose clears both the physical keys and
 * the keyboard's holds.
 */
#include "ui/keyboard.h"

#include <algorithm>

#include "ui/paddles.h"

namespace ui {

std::optional<std::uint16_t> KeyboardKeys::Down(std::uint16_t key) {
  const std::optional<std::uint16_t> game = KeyboardKeyFor(key);
  if (game && std::find(down_.begin(), down_.end(), key) == down_.end()) down_.push_back(key);
  return game;
}

std::optional<std::uint16_t> KeyboardKeys::Up(std::uint16_t key) {
  const std::optional<std::uint16_t> game = KeyboardKeyFor(key);
  // Done before the mapping is tested, so that a key with no game key now cannot linger in down_.
  down_.erase(std::remove(down_.begin(), down_.end(), key), down_.end());
  if (!game) return std::nullopt;
  const bool stillHeld = std::any_of(down_.begin(), down_.end(), [&game](std::uint16_t other) {
    return KeyboardKeyFor(other) == game;
  });
  if (stillHeld) return std::nullopt;
  return game;
}

std::function<bool(std::uint16_t)>
KeyboardKeys::Regain(const std::function<bool(std::uint16_t)>& down) {
  for (const PaddleKeys& pair : kPaddleKeys) {
    for (std::uint16_t key : {pair.Up, pair.Down}) {
      if (down(key)) Down(key);
    }
  }
  // The function captures this and reads down_ when called, so it must not outlive this object.
  return [this](std::uint16_t game) {
    return std::any_of(down_.begin(), down_.end(),
                       [game](std::uint16_t key) { return KeyboardKeyFor(key) == game; });
  };
}

std::vector<std::uint16_t> KeyboardFocus::Lose(HeldKeys& held, KeyboardKeys& keys) {
  away_ = true;
  keys.LetGo();
  return held.ReleaseAll(KeySource::Keyboard);
}

bool KeyboardFocus::ComeBack() {
  const bool away = away_;
  away_ = false;
  return away;
}

} // namespace ui
