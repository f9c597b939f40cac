#include "ui/keyboard.h"

namespace ui {

std::vector<std::uint16_t> KeyboardFocus::Lose(HeldKeys& held) {
  away_ = true;
  return held.ReleaseAll(KeySource::Keyboard);
}

bool KeyboardFocus::ComeBack() {
  const bool away = away_;
  away_ = false;
  return away;
}

} // namespace ui
