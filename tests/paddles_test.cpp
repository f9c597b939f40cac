#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/fingers.h"
#include "ui/held_keys.h"
#include "ui/keyboard.h"
#include "ui/link.h"
#include "ui/options.h"
#include "ui/paddles.h"
#include "ui/pads.h"

namespace {

using ui::KeySource;
using ui::kLeftPaddle;
using ui::kNoPaddle;
using ui::kRightPaddle;

enum class Way { Up, Down };

// The game's held flags after `keys`, as its KeyDown and KeyUp set them: which paddle each key
// event moves is game/'s own rule.
GameState Played(const std::vector<ui::GameKey>& keys) {
  GameState game;
  for (const ui::GameKey& key : keys)
    key.Down ? KeyDown(game, key.Key) : KeyUp(game, key.Key);
  return game;
}

std::vector<ui::GameKey> Through(ui::HeldKeys& held, const std::vector<ui::PadKey>& changes) {
  std::vector<ui::GameKey> keys;
  for (const ui::PadKey& change : changes) {
    for (const ui::GameKey& key : ui::Through(held, change))
      keys.push_back(key);
  }
  return keys;
}

// What the game gets when `source` holds its way up or down, through the code that makes its
// keys: a finger at the top or the bottom of its half, a pad's D-pad, a guest's message as the
// host reads it. The computer has no such code: it presses its paddle's keys itself.
std::vector<ui::GameKey> Hold(KeySource source, Way way) {
  ui::HeldKeys held;
  switch (source) {
  case KeySource::LeftTouch:
  case KeySource::RightTouch: {
    ui::Fingers fingers;
    fingers.Start(1, source == KeySource::LeftTouch ? 0 : 1, way == Way::Up ? 0.0f : 199.0f, false);
    return Through(held, fingers.SteerPaddles(false, {100, 100}));
  }
  case KeySource::FirstPad:
  case KeySource::SecondPad: {
    ui::Pads pads;
    pads.Connect(1);
    pads.Connect(2);
    const ui::PadState state{.DpadUp = way == Way::Up, .DpadDown = way == Way::Down};
    return Through(held, pads.Update(source == KeySource::FirstPad ? 1 : 2, state));
  }
  case KeySource::Guest: {
    const auto message = ui::ReadGuestMessage(way == Way::Up ? "press up" : "press down");
    const std::optional<ui::PadKey> change = ui::GuestKeyChange(*message);
    if (!change) return {};
    return ui::Through(held, *change);
  }
  default: return {};
  }
}

// The flags the game should hold for `way` on `paddle`: none for kNoPaddle.
void ExpectHeld(const GameState& game, int paddle, Way way, const std::string& name) {
  for (int p : {kLeftPaddle, kRightPaddle}) {
    const auto i = static_cast<std::size_t>(p);
    EXPECT_EQ(game.UpHeld[i], p == paddle && way == Way::Up) << name << ", paddle " << p;
    EXPECT_EQ(game.DownHeld[i], p == paddle && way == Way::Down) << name << ", paddle " << p;
  }
}

// Each source's way up and down, from where it is made to the game's held flags: the paddle the
// table gives it and no other.
TEST(Paddles, EachSourceDrivesItsPaddleOnly) {
  struct Case {
    const char* Name;
    KeySource Source;
    int Paddle;
  };
  const Case cases[] = {
      {"the left half of the screen", KeySource::LeftTouch, kLeftPaddle},
      {"the right half", KeySource::RightTouch, kRightPaddle},
      {"the first pad", KeySource::FirstPad, kLeftPaddle},
      {"the second pad", KeySource::SecondPad, kRightPaddle},
      {"the computer, which plays nothing yet", KeySource::Computer, kNoPaddle},
      {"a network guest, none here", KeySource::Guest, kNoPaddle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::PaddleOf(c.Source), c.Paddle) << c.Name;
    EXPECT_EQ(ui::KeysOf(c.Source).has_value(), c.Paddle != kNoPaddle) << c.Name;
    for (Way way : {Way::Up, Way::Down}) {
      const std::string name = std::string(c.Name) + (way == Way::Up ? ", up" : ", down");
      const std::vector<ui::GameKey> keys = Hold(c.Source, way);
      EXPECT_EQ(keys.empty(), c.Paddle == kNoPaddle) << name;
      ExpectHeld(Played(keys), c.Paddle, way, name);
    }
  }
}

// The keyboard's own keys: each pair moves its paddle in the game, the keyboard takes them back
// with the focus, and the page keeps them (and Enter) from the browser.
TEST(Paddles, TheKeyboardDrivesEachPaddleWithItsOwnPair) {
  struct Case {
    const char* Name;
    std::uint16_t Up, Down;
    int Paddle;
  };
  const Case cases[] = {
      {"W and S", Key::W, Key::S, kLeftPaddle},
      {"the arrows", Key::Up, Key::Down, kRightPaddle},
  };
  const std::vector<std::uint16_t> movement = ui::KeyboardMovementKeys();
  EXPECT_EQ(movement, (std::vector<std::uint16_t>{Key::W, Key::S, Key::Up, Key::Down}));
  for (const Case& c : cases) {
    ExpectHeld(Played({{true, c.Up}}), c.Paddle, Way::Up, c.Name);
    ExpectHeld(Played({{true, c.Down}}), c.Paddle, Way::Down, c.Name);
    EXPECT_EQ(ui::kPaddleKeys[static_cast<std::size_t>(c.Paddle)], (ui::PaddleKeys{c.Up, c.Down}))
        << c.Name;
    EXPECT_TRUE(ui::KeyboardPlays(c.Up)) << c.Name;
    EXPECT_TRUE(ui::KeyboardPlays(c.Down)) << c.Name;
  }
  EXPECT_TRUE(ui::KeyboardPlays(Key::Enter));
  for (int other : {int{'A'}, int{'D'}, 0x25 /* Left */, 0x27 /* Right */, int{' '}})
    EXPECT_FALSE(ui::KeyboardPlays(static_cast<std::uint16_t>(other))) << other;
}

// The computer in a seat for one test, and out of it again after.
class Seated {
public:
  explicit Seated(ui::Seat seat) { ui::SeatComputer(seat); }
  ~Seated() { ui::SeatComputer(ui::Seat::None); }
  Seated(const Seated&) = delete;
  Seated& operator=(const Seated&) = delete;
};

// With the computer in a seat, the one person left plays the other paddle with everything at
// hand: both pairs of keys, either half of the screen, the first pad; the second pad has its
// Enter only. In both seats only the computer moves a paddle.
TEST(Paddles, TheComputersSeatGivesThePersonLeftEverythingElse) {
  struct Case {
    const char* Name;
    ui::Seat Seat;
    int Human;    // the paddle everything else drives
    int Computer; // the computer's, kNoPaddle for both
  };
  const Case cases[] = {
      {"the computer on the right", ui::Seat::Right, kLeftPaddle, kRightPaddle},
      {"the computer on the left", ui::Seat::Left, kRightPaddle, kLeftPaddle},
      {"the computer on both sides", ui::Seat::Both, kNoPaddle, kNoPaddle},
  };
  for (const Case& c : cases) {
    const Seated seated(c.Seat);
    for (KeySource source : {KeySource::LeftTouch, KeySource::RightTouch, KeySource::FirstPad}) {
      EXPECT_EQ(ui::PaddleOf(source), c.Human) << c.Name << ", source " << int(source);
      for (Way way : {Way::Up, Way::Down})
        ExpectHeld(Played(Hold(source, way)), c.Human, way, c.Name);
    }
    EXPECT_EQ(ui::PaddleOf(KeySource::SecondPad), kNoPaddle) << c.Name;
    EXPECT_TRUE(Hold(KeySource::SecondPad, Way::Up).empty()) << c.Name;
    EXPECT_EQ(ui::PaddleOf(KeySource::Computer), c.Computer) << c.Name;
    EXPECT_EQ(ui::PaddleOf(KeySource::Guest), kNoPaddle) << c.Name;
    const ui::DriveTable table = ui::DrivesFor(c.Seat);
    EXPECT_EQ(table[static_cast<std::size_t>(KeySource::Computer)].Paddles[0],
              c.Seat != ui::Seat::Right)
        << c.Name;
    EXPECT_EQ(table[static_cast<std::size_t>(KeySource::Computer)].Paddles[1],
              c.Seat != ui::Seat::Left)
        << c.Name;
    // Both pairs of keys are the person's paddle's; Enter stays Enter.
    for (const ui::PaddleKeys& pair : ui::kPaddleKeys) {
      ui::KeyboardKeys keys;
      for (Way way : {Way::Up, Way::Down}) {
        const std::uint16_t key = way == Way::Up ? pair.Up : pair.Down;
        const std::optional<std::uint16_t> game = keys.Down(key);
        EXPECT_TRUE(ui::KeyboardPlays(key)) << c.Name;
        if (c.Human == kNoPaddle) {
          EXPECT_FALSE(game) << c.Name << ", key " << key;
          continue;
        }
        ASSERT_TRUE(game) << c.Name << ", key " << key;
        ExpectHeld(Played({{true, *game}}), c.Human, way, c.Name);
      }
    }
    EXPECT_EQ(ui::KeyboardKeyFor(Key::Enter), Key::Enter) << c.Name;
    EXPECT_EQ(ui::KeyboardMovementKeys().size(), c.Human == kNoPaddle ? 0U : 2U) << c.Name;
  }
  EXPECT_EQ(ui::ComputerSeat(), ui::Seat::None);
  EXPECT_EQ(ui::PaddleOf(KeySource::Computer), kNoPaddle);
}

// In a match over the network each device has one person. The host's plays the left paddle with
// the left player's things, the guest over the network the right one, and the host's things of
// the right side do nothing; the guest's device plays the right paddle with everything at hand.
TEST(Paddles, AMatchOverTheNetworkGivesEachDeviceOnePerson) {
  using Part = ui::Network::Part;
  struct Case {
    const char* Name;
    Part Is;
    std::array<int, 7> Paddle;                        // each source's, in KeySource's order
    std::array<std::optional<std::uint16_t>, 4> Keys; // what W, S, Up and Down are
    std::vector<std::uint16_t> Movement;              // the keyboard's movement keys
  };
  const Case cases[] = {
      {"the host",
       Part::Host,
       {kLeftPaddle, kLeftPaddle, kNoPaddle, kLeftPaddle, kNoPaddle, kNoPaddle, kRightPaddle},
       {Key::W, Key::S, std::nullopt, std::nullopt},
       {Key::W, Key::S}},
      {"the guest",
       Part::Guest,
       {kRightPaddle, kRightPaddle, kRightPaddle, kRightPaddle, kNoPaddle, kNoPaddle, kNoPaddle},
       {Key::Up, Key::Down, Key::Up, Key::Down},
       {Key::Up, Key::Down}},
  };
  const std::uint16_t typed[] = {Key::W, Key::S, Key::Up, Key::Down};
  for (const Case& c : cases) {
    // The link's part wins over a computer's seat, which a match over the network never has.
    const Seated seated(ui::Seat::Both);
    ui::SeatLink(c.Is);
    for (std::size_t i = 0; i < c.Paddle.size(); ++i) {
      const auto source = static_cast<KeySource>(i);
      if (source == KeySource::Keyboard) continue; // two pairs: below
      EXPECT_EQ(ui::PaddleOf(source), c.Paddle[i]) << c.Name << ", source " << i;
      EXPECT_EQ(ui::DrivesFor(c.Is)[i].Paddles[1], c.Paddle[i] == kRightPaddle) << c.Name;
      for (Way way : {Way::Up, Way::Down})
        ExpectHeld(Played(Hold(source, way)), c.Paddle[i], way, c.Name);
    }
    for (std::size_t i = 0; i < c.Keys.size(); ++i)
      EXPECT_EQ(ui::KeyboardKeyFor(typed[i]), c.Keys[i]) << c.Name << ", key " << typed[i];
    EXPECT_EQ(ui::KeyboardKeyFor(Key::Enter), Key::Enter) << c.Name;
    EXPECT_EQ(ui::KeyboardMovementKeys(), c.Movement) << c.Name;
    ui::SeatLink(Part::None);
  }
  EXPECT_EQ(ui::LinkSeat(), Part::None);
  EXPECT_EQ(ui::KeyboardKeyFor(Key::Up), Key::Up);
}

// A player alone may hold W and Up at once: one of them let go, the paddle still goes up. The
// same when the keyboard comes back with them held. With two players each key is its own.
TEST(Paddles, APlayerAloneLetsGoOfAWayOnlyWhenNeitherPairHoldsIt) {
  struct Step {
    bool Down;
    std::uint16_t Key;
    std::optional<std::uint16_t> Game; // what the game is to get
  };
  struct Case {
    const char* Name;
    ui::Seat Seat;
    std::vector<Step> Steps;
  };
  const Case cases[] = {
      {"two players",
       ui::Seat::None,
       {{true, Key::W, Key::W},
        {true, Key::Up, Key::Up},
        {false, Key::Up, Key::Up},
        {false, Key::W, Key::W}}},
      {"alone on the left",
       ui::Seat::Right,
       {{true, Key::W, Key::W},
        {true, Key::Up, Key::W},
        {true, Key::Up, Key::W}, // auto-repeat
        {false, Key::Up, std::nullopt},
        {false, Key::W, Key::W},
        {true, Key::Down, Key::S},
        {false, Key::Down, Key::S}}},
      {"alone on the right",
       ui::Seat::Left,
       {{true, Key::Down, Key::Down},
        {true, Key::S, Key::Down},
        {false, Key::Down, std::nullopt},
        {false, Key::S, Key::Down},
        {false, Key::S, Key::Down}}}, // a release never pressed is the game's as it came
      {"the computer on both sides",
       ui::Seat::Both,
       {{true, Key::W, std::nullopt},
        {false, Key::W, std::nullopt},
        {true, Key::Enter, Key::Enter},
        {false, Key::Enter, Key::Enter}}},
  };
  for (const Case& c : cases) {
    const Seated seated(c.Seat);
    ui::KeyboardKeys keys;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& step = c.Steps[i];
      const std::optional<std::uint16_t> game = step.Down ? keys.Down(step.Key) : keys.Up(step.Key);
      EXPECT_EQ(game, step.Game) << c.Name << ", step " << i;
    }
  }

  // The keyboard comes back with W and Up held, alone on the left: W is pressed again once, and
  // stays held until both are let go.
  const Seated seated(ui::Seat::Right);
  ui::KeyboardKeys keys;
  ui::HeldKeys held;
  ui::KeyboardFocus focus;
  keys.Down(Key::S);
  held.Press(KeySource::Keyboard, Key::S);
  EXPECT_EQ(focus.Lose(held, keys), std::vector<std::uint16_t>{Key::S});
  const auto physical = [](std::uint16_t key) { return key == Key::W || key == Key::Up; };
  EXPECT_EQ(held.Regain(KeySource::Keyboard, keys.Regain(physical)),
            std::vector<std::uint16_t>{Key::W});
  EXPECT_EQ(keys.Up(Key::W), std::nullopt);
  EXPECT_EQ(keys.Up(Key::Up), Key::W);
  EXPECT_EQ(keys.Up(Key::S), Key::S); // forgotten with the focus: the game's as it came
}

} // namespace
