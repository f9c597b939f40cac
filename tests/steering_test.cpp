/*
 * Checks how a finger's height becomes a held key, first as single answers, then in motion. The
 * table asks SteerTowards about fixed positions. The second test closes the loop: the answer
 * presses and releases keys, PaddleTick moves the paddle, and its new middle goes into the next
 * question.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/game.h"
#include "ui/steering.h"

using ui::Steer;

namespace {

struct SteerCase {
  const char* Name;
  float Finger, Middle;
  Steer Held, Expected;
};

// Heights grow downwards. With no key held the gap must exceed the deadband: a finger at 98 is 2
// from the middle and starts nothing, one at 97.5 is 2.5 away and starts Up. A held key lasts
// inside the deadband too, until the middle reaches the finger.
constexpr SteerCase kSteerCases[] = {
    {"a finger far above starts Up", 30, 100, Steer::None, Steer::Up},
    {"a finger far below starts Down", 170, 100, Steer::None, Steer::Down},
    {"a finger within the deadband starts nothing", 101.5f, 100, Steer::None, Steer::None},
    {"exactly the deadband away starts nothing", 98, 100, Steer::None, Steer::None},
    {"just past the deadband starts", 97.5f, 100, Steer::None, Steer::Up},
    {"Up is kept until the middle reaches the finger", 99.5f, 100, Steer::Up, Steer::Up},
    {"Up is let go where the middle is at the finger", 100, 100, Steer::Up, Steer::None},
    {"one step past the finger does not turn back", 100.9f, 100, Steer::Up, Steer::None},
    {"Down is kept until the middle reaches the finger", 100.5f, 100, Steer::Down, Steer::Down},
    {"Down is let go one step past the finger", 99.1f, 100, Steer::Down, Steer::None},
    {"a finger that jumps below turns Up into Down", 150, 100, Steer::Up, Steer::Down},
    {"a finger that jumps above turns Down into Up", 20, 100, Steer::Down, Steer::Up},
    {"a finger beyond the field's top keeps Up held", -40, 20, Steer::Up, Steer::Up},
};

} // namespace

TEST(Steering, KeyForFingerAndPaddle) {
  for (const SteerCase& c : kSteerCases) {
    EXPECT_EQ(ui::SteerTowards(c.Finger, c.Middle, c.Held), c.Expected) << c.Name;
  }
}

// The paddle steered as the page steers it, through KeyDown, KeyUp and PaddleTick: it goes to the
// finger, stops there and stays, without a step back, for fingers at and between whole units.
TEST(Steering, PaddleStopsAtTheFingerWithoutJitter) {
  constexpr int kTicks = 400; // 4 s of PaddleMove: any journey across the field and a long rest
  for (float finger : {30.0f, 30.4f, 30.5f, 30.7f, 170.3f, 170.6f, 100.0f, 101.0f, 2.0f, 199.0f}) {
    GameState game;
    ui::Form1 form = ui::Layout();
    const ui::Shape& paddle = form.Paddle[0];
    Steer held = Steer::None;
    int turns = 0;
    float last = paddle.Top;
    float direction = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
      const Steer next = ui::SteerTowards(finger, paddle.Top + paddle.Height / 2, held);
      if (next != held) {
        // The old key goes up before the new one goes down, so W and S are never held together.
        if (held != Steer::None) KeyUp(game, held == Steer::Up ? Key::W : Key::S);
        if (next != Steer::None) KeyDown(game, next == Steer::Up ? Key::W : Key::S);
        held = next;
      }
      PaddleTick(game, form);
      const float moved = paddle.Top - last;
      // Ticks without movement leave direction alone, so a step back counts as a turn even after a
      // rest.
      if (moved != 0 && direction != 0 && (moved > 0) != (direction > 0)) ++turns;
      if (moved != 0) direction = moved;
      last = paddle.Top;
    }
    const float middle = paddle.Top + paddle.Height / 2;
    const float reachable =
        std::clamp(finger, paddle.Height / 2, ui::kFieldHeight - paddle.Height / 2);
    EXPECT_EQ(turns, 0) << "finger at " << finger;
    EXPECT_LE(std::abs(middle - reachable), ui::kSteerDeadband) << "finger at " << finger;
    // A finger too near an edge for the middle to reach keeps its key held against that edge;
    // elsewhere the key must have been let go.
    EXPECT_EQ(held == Steer::None, reachable == finger) << "finger at " << finger;
  }
}
