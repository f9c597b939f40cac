#include "ui/paddles.h"

#include <algorithm>

namespace ui {

namespace {

constexpr DriveTable kAlone(int human, int computer) {
  const auto one = [](int paddle) {
    return std::array<bool, 2>{paddle == kLeftPaddle, paddle == kRightPaddle};
  };
  return {{{KeySource::Keyboard, one(human)},
           {KeySource::LeftTouch, one(human)},
           {KeySource::RightTouch, one(human)},
           {KeySource::FirstPad, one(human)},
           {KeySource::SecondPad, one(kNoPaddle)},
           {KeySource::Computer, one(computer)},
           {KeySource::Guest, one(kNoPaddle)}}};
}

constexpr DriveTable kComputerRight = kAlone(kLeftPaddle, kRightPaddle);
constexpr DriveTable kComputerLeft = kAlone(kRightPaddle, kLeftPaddle);
constexpr DriveTable kComputerBoth{{{KeySource::Keyboard, {false, false}},
                                    {KeySource::LeftTouch, {false, false}},
                                    {KeySource::RightTouch, {false, false}},
                                    {KeySource::FirstPad, {false, false}},
                                    {KeySource::SecondPad, {false, false}},
                                    {KeySource::Computer, {true, true}},
                                    {KeySource::Guest, {false, false}}}};

// One row for every source, and one paddle at most for a source that has one way up and down;
// the computer may have both, as two players of its own.
constexpr bool OneRowEach(const DriveTable& table) {
  for (std::size_t i = 0; i <= static_cast<std::size_t>(KeySource::Guest); ++i) {
    int rows = 0;
    for (const Drives& row : table) {
      if (row.Source != static_cast<KeySource>(i)) continue;
      ++rows;
      const bool both = row.Paddles[0] && row.Paddles[1];
      if (both && row.Source != KeySource::Keyboard && row.Source != KeySource::Computer) {
        return false;
      }
    }
    if (rows != 1) return false;
  }
  return true;
}
static_assert(OneRowEach(kDrives) && OneRowEach(kComputerRight) && OneRowEach(kComputerLeft) &&
                  OneRowEach(kComputerBoth),
              "a drive table: one row for each source, one paddle for all but the keyboard and the "
              "computer");

Seat seated = Seat::None;

const DriveTable& Table(Seat seat) {
  switch (seat) {
  case Seat::Left: return kComputerLeft;
  case Seat::Right: return kComputerRight;
  case Seat::Both: return kComputerBoth;
  case Seat::None: break;
  }
  return kDrives;
}

const Drives& RowOf(KeySource source) {
  const DriveTable& table = Table(seated);
  return *std::find_if(table.begin(), table.end(),
                       [source](const Drives& row) { return row.Source == source; });
}

} // namespace

DriveTable DrivesFor(Seat seat) { return Table(seat); }

void SeatComputer(Seat seat) { seated = seat; }

Seat ComputerSeat() { return seated; }

int PaddleOf(KeySource source) {
  const Drives& row = RowOf(source);
  if (row.Paddles[0] && row.Paddles[1]) return kNoPaddle;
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

std::optional<std::uint16_t> KeyboardKeyFor(std::uint16_t key) {
  if (key == Key::Enter) return key;
  const Drives& row = RowOf(KeySource::Keyboard);
  const bool both = row.Paddles[0] && row.Paddles[1];
  for (std::size_t pair = 0; pair < kPaddleKeys.size(); ++pair) {
    const PaddleKeys& keys = kPaddleKeys[pair];
    if (key != keys.Up && key != keys.Down) continue;
    if (both) return key; // each pair its own paddle's
    for (std::size_t paddle = 0; paddle < kPaddleKeys.size(); ++paddle) {
      if (row.Paddles[paddle]) {
        return key == keys.Up ? kPaddleKeys[paddle].Up : kPaddleKeys[paddle].Down;
      }
    }
    return std::nullopt; // the keyboard drives no paddle
  }
  return std::nullopt;
}

bool KeyboardPlays(std::uint16_t key) {
  // The pairs are the keyboard's whatever the seats, so that the page keeps them from the
  // browser (an arrow would scroll it) in a match the computer plays alone too.
  if (key == Key::Enter) return true;
  return std::any_of(kPaddleKeys.begin(), kPaddleKeys.end(),
                     [key](const PaddleKeys& keys) { return key == keys.Up || key == keys.Down; });
}

} // namespace ui
