// The computer in a window's seat (ui/computer.h), on the headless window: its keys through
// HeldKeys, and a match on both sides that plays itself to the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "game/game.h"
#include "ui/computer.h"
#include "ui/headless/headless.h"
#include "ui/held_keys.h"
#include "ui/options.h"
#include "ui/paddles.h"
#include "ui/raster.h"

namespace {

using headless::Entry;
using headless::HeadlessWindow;

void Send(HeadlessWindow& window, const std::vector<ui::GameKey>& keys) {
  for (const ui::GameKey& key : keys)
    key.Down ? window.Press(key.Key) : window.Release(key.Key);
}

// A window's part: the computer shown the picture after every tick, its keys to the game, and
// woken where it asks. Returns when the program ends or after `limitMs`.
struct Played {
  std::vector<std::int64_t> Goals, KickOffs; // when each goal pause began and ended
  std::int64_t Wakes = 0;
};

Played Play(const ui::Options& options, std::int64_t limitMs) {
  Played run;
  HeadlessWindow window;
  ui::HeldKeys held;
  ui::Computer computer(options);
  bool paused = false;
  window.OnTick([&](ui::TimerId) {
    Send(window, computer.Look(window.Now(), ui::PictureOf(window.Form()),
                               window.Game().GoalPending, held));
    if (window.Game().GoalPending && !paused) run.Goals.push_back(window.Now());
    paused = window.Game().GoalPending;
  });
  while (!window.Ended() && window.Now() < limitMs) {
    if (const std::optional<std::int64_t> wake = computer.NextWake();
        wake && *wake <= window.Now() + 100) {
      window.Advance(*wake - window.Now());
      ++run.Wakes;
      Send(window, computer.Wake(window.Now(), held));
      if (!window.Game().GoalPending && paused) {
        paused = false;
        run.KickOffs.push_back(window.Now());
      }
      // The box is up once the program has announced the winner; the window tells when.
      if (window.Count(Entry::Kind::MessageBox) == 1 && !window.Ended()) {
        computer.BoxUp(window.Now());
        EXPECT_EQ(computer.NextWake(), window.Now() + ui::Computer::kBoxUpMs);
        EXPECT_FALSE(computer.DismissBox(window.Now() + ui::Computer::kBoxUpMs - 1));
        EXPECT_TRUE(computer.DismissBox(window.Now() + ui::Computer::kBoxUpMs));
        window.EndProgram();
      }
      continue;
    }
    window.Advance(100);
  }
  ui::SeatComputer(ui::Seat::None);
  return run;
}

// Both sides: each goal pause lasts exactly the 2 s before the computer's Enter, which is its
// only wake-up there, and the ninth goal's Enter brings the winner's box.
TEST(Computer, OnBothSidesAMatchPlaysItselfToTheEnd) {
  const Played run = Play({ui::Seat::Both, ui::Level::Normal}, 4 * 60 * 60 * 1000);
  ASSERT_GE(run.Goals.size(), 9U);
  ASSERT_LE(run.Goals.size(), 17U);
  EXPECT_EQ(run.Wakes, static_cast<std::int64_t>(run.Goals.size()));
  ASSERT_EQ(run.KickOffs.size(), run.Goals.size() - 1); // the last Enter names the winner
  for (std::size_t i = 0; i < run.KickOffs.size(); ++i)
    EXPECT_EQ(run.KickOffs[i] - run.Goals[i], ui::Computer::kEnterAfterGoalMs) << "goal " << i;
}

// On one side the person releases Enter and dismisses the box: the computer never asks to be
// woken, and a goal pause with it stays without a wake-up.
TEST(Computer, OnOneSideItNeverWakesTheWindow) {
  for (ui::Seat seat : {ui::Seat::Left, ui::Seat::Right}) {
    ui::Computer computer({seat, ui::Level::Hard});
    ui::HeldKeys held;
    HeadlessWindow window;
    int goals = 0;
    window.OnTick([&](ui::TimerId) {
      Send(window, computer.Look(window.Now(), ui::PictureOf(window.Form()),
                                 window.Game().GoalPending, held));
      EXPECT_EQ(computer.NextWake(), std::nullopt);
    });
    while (goals < 3) {
      window.Advance(100);
      if (!window.Game().GoalPending) continue;
      ++goals;
      const int ticks = window.Ticks();
      window.Advance(10 * 1000);
      EXPECT_EQ(window.Ticks(), ticks) << "a goal pause woke the window";
      EXPECT_TRUE(computer.Wake(window.Now(), held).empty());
      window.Press(Key::Enter);
      window.Release(Key::Enter);
    }
    ui::SeatComputer(ui::Seat::None);
  }
}

// The page's switch in a goal pause: every source lets go, and the keys follow the new seats.
TEST(Computer, ChoosingAnewLetsGoOfEveryKey) {
  ui::Computer computer({ui::Seat::None, ui::Level::Normal});
  EXPECT_FALSE(computer.Plays());
  ui::HeldKeys held;
  held.Press(ui::KeySource::Keyboard, Key::Up);
  held.Press(ui::KeySource::SecondPad, Key::Down);
  held.Press(ui::KeySource::Keyboard, Key::Enter);
  const std::vector<ui::GameKey> keys = computer.Choose({ui::Seat::Right, ui::Level::Easy}, held);
  EXPECT_EQ(keys, (std::vector<ui::GameKey>{{false, Key::Up}, {false, Key::Down}}));
  EXPECT_EQ(ui::ComputerSeat(), ui::Seat::Right);
  EXPECT_EQ(ui::PaddleOf(ui::KeySource::Computer), ui::kRightPaddle);
  EXPECT_TRUE(held.Release(ui::KeySource::Computer, Key::Up)); // nobody else holds it now
  computer.Choose({}, held);
  EXPECT_EQ(ui::ComputerSeat(), ui::Seat::None);
}

} // namespace
