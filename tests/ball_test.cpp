#include <gtest/gtest.h>

#include <cmath>

#include "game/game.h"
#include "ui/headless/headless.h"

namespace {

// The return table's steps, as they must come out to the last bit.
constexpr double kRootEightFifths = 1.2649110640673518;
constexpr double kHalfRootEightFifths = 0.6324555320336759;
constexpr double kRootTwo = 1.4142135623730951;

// A field as the kick-off leaves it, with the ball placed by the test.
struct Field {
  GameState Game;
  ui::Form1 Form = ui::Layout();

  Field(float ballLeft, float ballTop, double stepX, double stepY) {
    Form.Paddle[1].Left = 292;
    Form.BallMove.Enabled = true;
    Form.Ball.Left = ballLeft;
    Form.Ball.Top = ballTop;
    Game.StepX = stepX;
    Game.StepY = stepY;
  }
  void Tick() { BallTick(Game, Form); }
};

int TicksUntilReturned(headless::HeadlessWindow& window) {
  const double serve = window.Game().StepX;
  for (int tick = 1; tick <= 100; ++tick) {
    window.Advance(100);
    if (window.Game().StepX != serve) return tick;
  }
  return -1;
}

} // namespace

TEST(BallTick, ServesFromTheKickOffPlaceMeetTheRestingPaddlesInZoneThree) {
  struct Case {
    double Serve;
    int Ticks;
    double Back;
  };
  for (const Case c : {Case{1, 19, -kRootTwo}, Case{-1, 9, kRootTwo}}) {
    headless::HeadlessWindow window;
    window.Game().StepX = c.Serve;
    EXPECT_EQ(TicksUntilReturned(window), c.Ticks) << "serve " << c.Serve;
    EXPECT_EQ(window.Game().StepX, c.Back);
    EXPECT_EQ(window.Game().StepY, 0);
    EXPECT_FALSE(window.Game().GoalPending);
  }
}

// Each paddle's five zones at their exact thresholds and touching edges, and the first miss
// beyond either edge. The paddle's top is at 80; the ball arrives at the paddle's line
// horizontally, so `offset` is its top edge relative to the paddle's.
TEST(BallTick, ReturnsByTheZoneWhereTheBallMeetsThePaddle) {
  struct Case {
    float Offset;
    int Zone; // 0: a miss
  };
  const Case cases[] = {
      {-9, 0}, {-8, 1}, {0, 1},  {7.75f, 1}, {8, 2},  {15.75f, 2}, {16, 3},
      {20, 3}, {24, 4}, {31, 4}, {32, 5},    {40, 5}, {41, 0},
  };
  const double across[] = {kHalfRootEightFifths, 1, kRootTwo, 1, kHalfRootEightFifths};
  const double stepY[] = {-kRootEightFifths, -1, 0, 1, kRootEightFifths};

  for (int side : {0, 1}) {
    for (const Case& c : cases) {
      // One tick carries the ball from 10 units away onto the paddle's line.
      Field field(side == 1 ? 274 : 18, 80 + c.Offset, side == 1 ? 1 : -1, 0);
      field.Tick();
      SCOPED_TRACE(testing::Message() << "side " << side << " offset " << c.Offset);
      if (c.Zone == 0) {
        EXPECT_TRUE(field.Game.GoalPending);
        EXPECT_EQ(field.Game.Goals[1 - side], 1);
        continue;
      }
      EXPECT_FALSE(field.Game.GoalPending);
      EXPECT_EQ(field.Game.StepX, side == 1 ? -across[c.Zone - 1] : across[c.Zone - 1]);
      EXPECT_EQ(field.Game.StepY, stepY[c.Zone - 1]);
      EXPECT_EQ(field.Form.Ball.Left, side == 1 ? 284 : 8) << "a return does not move the ball";
    }
  }
}

TEST(BallTick, BouncesOffTopAndBottomOnlyBeyondTheBounds) {
  struct Case {
    float From;
    double Step;
    float Top;
    double StepAfter;
  };
  const Case cases[] = {
      {7, -1, 3, 1},     // -3 mirrors to 3
      {10, -1, 0, -1},   // exactly 0: no bounce
      {190, 1, 200, 1},  // exactly 200: no bounce, the ball sinks below the field
      {195, 1, 195, -1}, // 205 mirrors to 195
  };
  for (const Case& c : cases) {
    Field field(140, c.From, 1, c.Step);
    field.Tick();
    EXPECT_EQ(field.Form.Ball.Top, c.Top) << "from " << c.From;
    EXPECT_EQ(field.Game.StepY, c.StepAfter) << "from " << c.From;
  }
}

TEST(BallTick, PositionsAreRoundedToSinglePrecision) {
  Field field(100, 50, kRootTwo, 1);
  field.Tick();
  EXPECT_EQ(field.Form.Ball.Left, static_cast<float>(100 + 10 * kRootTwo));
  EXPECT_NE(static_cast<double>(field.Form.Ball.Left), 100 + 10 * kRootTwo);
}

TEST(BallTick, MissesScoreForTheOtherPlayerAndPauseThePlay) {
  struct Case {
    int Side;
    float Top;
    int Scorer;
    const char* Message;
  };
  const Case cases[] = {
      {1, 20, 0, "Left Player makes a goal! Press ENTER."},  // wholly above the right paddle
      {1, 150, 0, "Left Player makes a goal! Press ENTER."}, // wholly below it
      {0, 20, 1, "Right Player makes a goal! Press ENTER."},
      {0, 150, 1, "Right Player makes a goal! Press ENTER."},
  };
  for (const Case& c : cases) {
    Field field(c.Side == 1 ? 274 : 18, c.Top, c.Side == 1 ? 1 : -1, 0);
    field.Game.UpHeld = {true, true};
    field.Game.DownHeld = {true, true};
    field.Form.Score.Text = " 4 : 2 ";
    field.Game.Goals = {4, 2};
    field.Tick();

    SCOPED_TRACE(testing::Message() << "side " << c.Side << " top " << c.Top);
    EXPECT_EQ(field.Game.Goals[c.Scorer], (c.Scorer == 0 ? 4 : 2) + 1);
    EXPECT_EQ(field.Game.Goals[1 - c.Scorer], c.Scorer == 0 ? 2 : 4);
    EXPECT_FALSE(field.Form.BallMove.Enabled);
    EXPECT_EQ(field.Game.UpHeld, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(field.Game.DownHeld, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(field.Form.Status.Text, c.Message);
    EXPECT_TRUE(field.Game.GoalPending);
    EXPECT_EQ(field.Form.Score.Text, " 4 : 2 ") << "the score waits for the next kick-off";
    EXPECT_EQ(field.Form.Ball.Left, c.Side == 1 ? 284 : 8) << "the ball stays where it is";
  }
}

TEST(BallTick, TheRightPaddleIsExaminedFirst) {
  // Both lines apply: the right paddle, moved across the field, misses; the left would return.
  Field field(18, 96, -1, 0);
  field.Form.Paddle[1].Left = 10;
  field.Form.Paddle[1].Top = 0;
  field.Tick();
  EXPECT_TRUE(field.Game.GoalPending);
  EXPECT_EQ(field.Game.Goals[0], 1);
  EXPECT_EQ(field.Game.Goals[1], 0);
}

TEST(BallTick, ABallStillAtThePaddlesLineIsTestedAgain) {
  // Zone 1 leaves slowly, so the next tick finds the ball at the line again.
  {
    Field field(281, 87, 1, 0);
    field.Tick();
    ASSERT_EQ(field.Game.StepX, -kHalfRootEightFifths);
    field.Form.Paddle[1].Top = 60; // the player moved: the ball now meets the paddle in zone 2
    field.Tick();
    EXPECT_EQ(field.Game.StepX, -1);
    EXPECT_EQ(field.Game.StepY, -1);
    EXPECT_FALSE(field.Game.GoalPending);
  }
  // Zone 5 carries the ball wholly below the paddle before it has left the line: a goal.
  {
    Field field(281, 115, 1, 0);
    field.Tick();
    ASSERT_EQ(field.Game.StepY, kRootEightFifths);
    field.Tick();
    EXPECT_TRUE(field.Game.GoalPending);
    EXPECT_EQ(field.Game.Goals[0], 1);
  }
}
