#include "ui/paddles.h"

#include <algorithm>

namespace ui {

namespace {

// One row for every source, and one paddle at most for a source that has one way up and down.
constexpr bool OneRowEach() {
  for (std::size_t i = 0; i <= static_cast<std::size_t>(KeySource::Guest); ++i) {
    int rows = 0;
    for (const Drives& row : kDrives) {
      if (row.Source != static_cast<KeySource>(i)) continue;
      ++rows;
      if (row.Source != KeySource::Keyboard && row.Paddles[0] && row.Paddles[1]) return false;
    }
    if (rows != 1) return false;
  }
  return true;
}
static_assert(OneRowEach(),
              "kDrives: one row for each source, one paddle for all but the keyboard");

const Drives& RowOf(KeySource source) {
  return *std::find_if(std::begin(kDrives), std::end(kDrives),
                       [source](const Drives& row) { return row.Source == source; });
}
} // namespace

int PaddleOf(KeySource source) {
  const Drives& row = RowOf(source);
  for (int paddle : {kLeftPaddle, kRightPaddle}) {
    if (row.Paddles[static_cast<std::size_t>(paddle)]) return paddle;
  }
  return kNoPaddle;
}

std::optional<PaddleKeys> KeysOf(KeySource source) {
  const int paddle = PaddleOf(source);
  if (paddle == kNoPaddle) return std::nullopt;
  return kPaddleKeys[static_cast<std::size_t>(paddle)];
}

std::vector<std::uint16_t> KeyboardMovementKeys() {
  std::vector<std::uint16_t> keys;
  const Drives& row = RowOf(KeySource::Keyboard);
  for (std::size_t paddle = 0; paddle < kPaddleKeys.size(); ++paddle) {
    if (!row.Paddles[paddle]) continue;
    keys.push_back(kPaddleKeys[paddle].Up);
    keys.push_back(kPaddleKeys[paddle].Down);
  }
  return keys;
}

bool KeyboardPlays(std::uint16_t key) {
  const std::vector<std::uint16_t> keys = KeyboardMovementKeys();
  return key == Key::Enter || std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace ui
