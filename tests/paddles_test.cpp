#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/fingers.h"
#include "ui/held_keys.h"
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
// keys: a finger at the top or the bottom of its half, a pad's D-pad. The computer and a guest
// have no such code yet.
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
      {"a network guest, none yet", KeySource::Guest, kNoPaddle},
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

} // namespace
