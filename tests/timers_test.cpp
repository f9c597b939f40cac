/*
 * Checks when the paddle and ball timers tick, first on the bare TimerSchedule, then through the
 * headless window. Sync tells the schedule which timers are enabled, the time, and whether the
 * paddles are idle; NextDue then names the next moment and TakeDue takes one tick due by then. The
 * last test plays one script twice, sleeping and awake, and compares the two runs.
 */
#include <gtest/gtest.h>

#include "game/game.h"
#include "ui/headless/headless.h"
#include "ui/timers.h"

using ui::TimerId;

TEST(TimerSchedule, TicksDueTogetherRunPaddleMoveFirst) {
  ui::Form1 form = ui::Layout();
  form.BallMove.Enabled = true;
  ui::TimerSchedule timers;
  timers.Sync(form, 0, false);

  std::vector<std::pair<std::int64_t, TimerId>> ticks;
  // NextDue takes nothing, so two timers due at the same moment come out in two rounds: PaddleMove
  // at 10 to 100 makes ten ticks, BallMove at 100 the eleventh.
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
  timers.Sync(form, 3, false); // PaddleMove's phase: 13, 23, ...

  // The points 13, 23 and on to 993 have all passed, yet one tick is delivered. The next is 1003,
  // not 1010, which counting from the late tick would give.
  EXPECT_EQ(timers.TakeDue(1000), TimerId::PaddleMove);
  EXPECT_EQ(timers.TakeDue(1000), std::nullopt);
  EXPECT_EQ(timers.NextDue(), 1003);
}

TEST(TimerSchedule, AStoppedTimerStartsAFreshIntervalWhenEnabledAgain) {
  ui::Form1 form = ui::Layout();
  form.PaddleMove.Enabled = false;
  form.BallMove.Enabled = true;
  ui::TimerSchedule timers;
  timers.Sync(form, 0, false);
  form.BallMove.Enabled = false;
  timers.Sync(form, 50, false);
  EXPECT_EQ(timers.NextDue(), std::nullopt);
  form.BallMove.Enabled = true;
  // The 50 ms run before the stop are forgotten: 70 + 100 = 170.
  timers.Sync(form, 70, false);
  EXPECT_EQ(timers.NextDue(), 170);
}

TEST(HeadlessWindow, AStallIsNotMadeUp) {
  headless::HeadlessWindow window;
  window.Press(Key::S);
  const float ballLeft = window.Form().Ball.Left;
  window.Stall(1000);
  EXPECT_EQ(window.Form().Paddle[0].Top, 81) << "one paddle tick for a second's stall";
  // The distance alone is compared, so the serve may go to either side.
  EXPECT_EQ(std::abs(window.Form().Ball.Left - ballLeft), 10) << "and one ball tick";
  window.Advance(10);
  EXPECT_EQ(window.Form().Paddle[0].Top, 82);
}

TEST(TimerSchedule, AnIdlePaddleTimerIsSkippedAndKeepsItsPhase) {
  ui::Form1 form = ui::Layout();
  ui::TimerSchedule timers;
  timers.Sync(form, 0, true); // PaddleMove's phase: 10, 20, ...; nothing to move
  EXPECT_EQ(timers.NextDue(), std::nullopt);
  timers.Sync(form, 1234, false); // a key now could move a paddle
  // The next point of the old phase, not 1234 + 10 = 1244.
  EXPECT_EQ(timers.NextDue(), 1240);
  timers.Sync(form, 1240, true);
  timers.Sync(form, 1240, false); // woken exactly on a phase point that was skipped
  EXPECT_EQ(timers.NextDue(), 1250);
}

TEST(HeadlessWindow, TheFirstPaddleTickAfterAnIdleStretchKeepsThePhase) {
  headless::HeadlessWindow window;
  window.Advance(1003);
  EXPECT_EQ(window.Ticks(), 10) << "only the ball's ticks: the paddles had nothing to do";
  window.Press(Key::S);
  // This stops at 1009, one short of the phase point; an interval begun at the key press would end
  // at 1013.
  window.Advance(6);
  EXPECT_EQ(window.Form().Paddle[0].Top, 80);
  window.Advance(1); // 1010: where the tick would have fallen without the idle stretch
  EXPECT_EQ(window.Form().Paddle[0].Top, 81);
}

// The same scripted play with and without sleeping through idle ticks: after every event,
// everything a player could see is the same, and the sleeping window woke far less.
TEST(HeadlessWindow, SleepingThroughIdleTicksChangesNothingAPlayerSees) {
  std::vector<ui::Form1> seen;
  std::vector<headless::Entry> record;
  std::uint32_t script = 12345; // a fixed script: a small linear congruential sequence
  auto next = [&script](std::uint32_t range) {
    // Unsigned arithmetic wraps, as the sequence needs; the shift drops the low bits, which repeat
    // soonest.
    script = script * 1664525u + 1013904223u;
    return (script >> 8) % range;
  };
  const std::uint16_t keys[] = {Key::W, Key::S, Key::Up, Key::Down, Key::Enter};

  auto play = [&](headless::HeadlessWindow& window, auto&& look) {
    // Starting the script again gives both windows the same events.
    script = 12345;
    for (int step = 0; step < 20000 && !window.Ended(); ++step) {
      const std::uint32_t what = next(4);
      if (what == 0) {
        window.Advance(next(300));
      } else {
        const std::uint16_t key = keys[next(5)];
        what == 1 ? window.Release(key) : window.Press(key);
      }
      if (window.Loaded()) look(window.Form());
    }
  };
  int sleepingTicks = 0;
  { // one headless window at a time
    headless::HeadlessWindow sleeping(headless::Sleep::ThroughIdleTicks);
    play(sleeping, [&](const ui::Form1& form) { seen.push_back(form); });
    record = sleeping.Record();
    sleepingTicks = sleeping.Ticks();
  }
  headless::HeadlessWindow awake(headless::Sleep::Never);
  std::size_t i = 0;
  play(awake, [&](const ui::Form1& form) {
    // A failed ASSERT leaves this lambda, not the test, so it also keeps seen[i] from being read
    // past its end.
    ASSERT_LT(i, seen.size());
    const ui::Form1& other = seen[i++];
    ASSERT_EQ(form.Ball.Left, other.Ball.Left) << "event " << i;
    ASSERT_EQ(form.Ball.Top, other.Ball.Top) << "event " << i;
    ASSERT_EQ(form.Paddle[0].Top, other.Paddle[0].Top) << "event " << i;
    ASSERT_EQ(form.Paddle[1].Top, other.Paddle[1].Top) << "event " << i;
    ASSERT_EQ(form.Status.Text, other.Status.Text) << "event " << i;
    ASSERT_EQ(form.Score.Text, other.Score.Text) << "event " << i;
  });
  // Catches an awake run that showed fewer forms than the sleeping one.
  EXPECT_EQ(i, seen.size());
  EXPECT_EQ(awake.Record(), record);
  EXPECT_GT(awake.Count(headless::Entry::Kind::Created), 3) << "the script plays past goals";
  // Without this the test would pass even if the sleeping window skipped nothing.
  EXPECT_LT(sleepingTicks, awake.Ticks());
}
