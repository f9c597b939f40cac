#include <gtest/gtest.h>

#include "game/game.h"
#include "ui/headless/headless.h"
#include "ui/timers.h"

using ui::TimerId;

TEST(TimerSchedule, TicksDueTogetherRunPaddleMoveFirst) {
  ui::Form1 form = ui::Layout();
  form.BallMove.Enabled = true;
  ui::TimerSchedule timers;
  timers.Sync(form, 0);

  std::vector<std::pair<std::int64_t, TimerId>> ticks;
  for (auto due = timers.NextDue(); due && *due <= 100; due = timers.NextDue()) {
    ticks.emplace_back(*due, *timers.TakeDue(*due));
  }
  ASSERT_EQ(ticks.size(), 11u);
  EXPECT_EQ(ticks[9], std::make_pair(std::int64_t{100}, TimerId::PaddleMove));
  EXPECT_EQ(ticks[10], std::make_pair(std::int64_t{100}, TimerId::BallMove));
}

TEST(TimerSchedule, ALateTickComesOnceAndThePhaseIsKept) {
  ui::Form1 form = ui::Layout();
  ui::TimerSchedule timers;
  timers.Sync(form, 3); // PaddleMove's phase: 13, 23, ...

  EXPECT_EQ(timers.TakeDue(1000), TimerId::PaddleMove);
  EXPECT_EQ(timers.TakeDue(1000), std::nullopt);
  EXPECT_EQ(timers.NextDue(), 1003);
}

TEST(TimerSchedule, AStoppedTimerStartsAFreshIntervalWhenEnabledAgain) {
  ui::Form1 form = ui::Layout();
  form.PaddleMove.Enabled = false;
  form.BallMove.Enabled = true;
  ui::TimerSchedule timers;
  timers.Sync(form, 0);
  form.BallMove.Enabled = false;
  timers.Sync(form, 50);
  EXPECT_EQ(timers.NextDue(), std::nullopt);
  form.BallMove.Enabled = true;
  timers.Sync(form, 70);
  EXPECT_EQ(timers.NextDue(), 170);
}

TEST(HeadlessWindow, AStallIsNotMadeUp) {
  headless::HeadlessWindow window;
  window.Press(Key::S);
  const float ballLeft = window.Form().Ball.Left;
  window.Stall(1000);
  EXPECT_EQ(window.Form().Paddle[0].Top, 81) << "one paddle tick for a second's stall";
  EXPECT_EQ(std::abs(window.Form().Ball.Left - ballLeft), 10) << "and one ball tick";
  window.Advance(10);
  EXPECT_EQ(window.Form().Paddle[0].Top, 82);
}
