#include "ui/paddles.h"

#include <algorithm>

namespace ui {

namespace {

// A table and the keyboard's pairs in it.
struct Seating {
  DriveTable Rows;
  PairTable Pairs;
};

constexpr std::array<bool, 2> One(int paddle) {
  return {paddle == kLeftPaddle, paddle == kRightPaddle};
}

constexpr Seating kTwoPlayers{kDrives, {kLeftPaddle, kRightPaddle}};

// One person at this device, on `human`'s paddle with everything at hand; the computer on
// `computer`'s, if it plays.
constexpr Seating kAlone(int human, int computer) {
  return {{{{KeySource::Keyboard, One(human)},
            {KeySource::LeftTouch, One(human)},
            {KeySource::RightTouch, One(human)},
            {KeySource::FirstPad, One(human)},
            {KeySource::SecondPad, One(kNoPaddle)},
            {KeySource::Computer, One(computer)},
            {KeySource::Guest, One(kNoPaddle)}}},
          {human, human}};
}

constexpr Seating kComputerRight = kAlone(kLeftPaddle, kRightPaddle);
constexpr Seating kComputerLeft = kAlone(kRightPaddle, kLeftPaddle);
constexpr Seating kComputerBoth{{{{KeySource::Keyboard, {false, false}},
                                  {KeySource::LeftTouch, {false, false}},
                                  {KeySource::RightTouch, {false, false}},
                                  {KeySource::FirstPad, {false, false}},
                                  {KeySource::SecondPad, {false, false}},
                                  {KeySource::Computer, {true, true}},
                                  {KeySource::Guest, {false, false}}}},
                                {kNoPaddle, kNoPaddle}};

// The host: the left player's of the two players' table, the guest on the right.
constexpr Seating kHost{{{{KeySource::Keyboard, {true, false}},
                          {KeySource::LeftTouch, {true, false}},
                          {KeySource::RightTouch, {false, false}},
                          {KeySource::FirstPad, {true, false}},
                          {KeySource::SecondPad, {false, false}},
                          {KeySource::Computer, {false, false}},
                          {KeySource::Guest, {false, true}}}},
                        {kLeftPaddle, kNoPaddle}};

// The guest's device: a player alone on the right, with no computer.
constexpr Seating kGuest = kAlone(kRightPaddle, kNoPaddle);

// One row for every source, and one paddle at most for a source that has one way up and down;
// the computer may have both, as two players of its own. The keyboard's row drives the paddles
// its pairs name.
constexpr bool OneRowEach(const Seating& seating) {
  for (std::size_t i = 0; i <= static_cast<std::size_t>(KeySource::Guest); ++i) {
    int rows = 0;
    for (const Drives& row : seating.Rows) {
      if (row.Source != static_cast<KeySource>(i)) continue;
      ++rows;
      const bool both = row.Paddles[0] && row.Paddles[1];
      if (both && row.Source != KeySource::Keyboard && row.Source != KeySource::Computer) {
        return false;
      }
      if (row.Source != KeySource::Keyboard) continue;
      for (int paddle : {kLeftPaddle, kRightPaddle}) {
        const bool paired = seating.Pairs[0] == paddle || seating.Pairs[1] == paddle;
        if (row.Paddles[static_cast<std::size_t>(paddle)] != paired) return false;
      }
    }
    if (rows != 1) return false;
  }
  return true;
}
static_assert(OneRowEach(kTwoPlayers) && OneRowEach(kComputerRight) && OneRowEach(kComputerLeft) &&
                  OneRowEach(kComputerBoth) && OneRowEach(kHost) && OneRowEach(kGuest),
              "a drive table: one row for each source, one paddle for all but the keyboard and the "
              "computer, the keyboard's paddles those of its pairs");

Seat seated = Seat::None;
Network::Part linked = Network::Part::None;

const Seating& TableFor(Seat seat) {
  switch (seat) {
  case Seat::Left: return kComputerLeft;
  case Seat::Right: return kComputerRight;
  case Seat::Both: return kComputerBoth;
  case Seat::None: break;
  }
  return kTwoPlayers;
}

const Seating& TableFor(Network::Part part) {
  switch (part) {
  case Network::Part::Host: return kHost;
  case Network::Part::Guest: return kGuest;
  case Network::Part::None: break;
  }
  return kTwoPlayers;
}

const Seating& Now() { return linked != Network::Part::None ? TableFor(linked) : TableFor(seated); }

const Drives& RowOf(KeySource source) {
  const DriveTable& table = Now().Rows;
  return *std::find_if(table.begin(), table.end(),
                       [source](const Drives& row) { return row.Source == source; });
}

} // namespace

DriveTable DrivesFor(Seat seat) { return TableFor(seat).Rows; }

DriveTable DrivesFor(Network::Part part) { return TableFor(part).Rows; }

void SeatComputer(Seat seat) { seated = seat; }

Seat ComputerSeat() { return seated; }

void SeatLink(Network::Part part) { linked = part; }

Network::Part LinkSeat() { return linked; }

PairTable KeyboardPairs() { return Now().Pairs; }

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
  const PairTable& pairs = Now().Pairs;
  for (std::size_t pair = 0; pair < kPaddleKeys.size(); ++pair) {
    const PaddleKeys& keys = kPaddleKeys[pair];
    if (key != keys.Up && key != keys.Down) continue;
    if (pairs[pair] == kNoPaddle) return std::nullopt; // a pair that plays nothing
    const PaddleKeys& drives = kPaddleKeys[static_cast<std::size_t>(pairs[pair])];
    return key == keys.Up ? drives.Up : drives.Down;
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
