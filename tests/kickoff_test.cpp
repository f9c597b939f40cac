/*
 * Checks what KickOff leaves behind: the score text written from Goals, a sideways serve whose
 * direction comes from Rnd, and GoalPending cleared, with goals and held flags untouched. Most
 * tests hand KickOff a form fresh from Layout; the first looks at a HeadlessWindow as it opens.
 * The last test checks the range of Rnd by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/headless/headless.h"

using headless::Entry;
using headless::HeadlessWindow;

TEST(KickOff, FirstAppearanceOfTheWindow) {
  HeadlessWindow window;
  const ui::Form1& form = window.Form();
  const GameState& game = window.Game();

  EXPECT_EQ(form.Score.Text, " 0 : 0 ");
  EXPECT_EQ(form.Status.Text, "");
  EXPECT_EQ(form.Ball.Left, 96);
  EXPECT_EQ(form.Ball.Top, 96);
  EXPECT_EQ(form.Paddle[0].Left, 0);
  EXPECT_EQ(form.Paddle[0].Top, 80);
  EXPECT_EQ(form.Paddle[1].Left, 292);
  EXPECT_EQ(form.Paddle[1].Top, 80);
  // The serve may go either way, so only its size is checked here.
  EXPECT_EQ(std::fabs(game.StepX), 1);
  EXPECT_EQ(game.StepY, 0);
  EXPECT_FALSE(game.GoalPending);
  EXPECT_TRUE(form.BallMove.Enabled);
  EXPECT_TRUE(form.PaddleMove.Enabled);
  EXPECT_EQ(window.Record(), (std::vector<Entry>{{Entry::Kind::Created, {}, {}}}));
}

TEST(KickOff, ScoreTextShowsTheCountsAsTheyStand) {
  struct Case {
    std::int16_t Left, Right;
    const char* Text;
  };
  // Each number ends in a space and starts with one unless it is negative, so -2 and 10 give "-2 :
  // 10 ".
  const Case cases[] = {
      {0, 0, " 0 : 0 "}, {1, 0, " 1 : 0 "},    {3, 5, " 3 : 5 "},
      {8, 8, " 8 : 8 "}, {-2, 10, "-2 : 10 "},
  };
  for (const Case& c : cases) {
    GameState game;
    game.Goals = {c.Left, c.Right};
    Rnd serves;
    ui::Form1 form = ui::Layout();
    KickOff(game, serves, form);
    EXPECT_EQ(form.Score.Text, c.Text) << c.Left << " to " << c.Right;
  }
}

TEST(KickOff, LeavesHeldFlagsAndGoalsAsItFindsThem) {
  GameState game;
  game.Goals = {2, 7};
  game.UpHeld = {true, false};
  game.DownHeld = {false, true};
  // Starts out true so that the check below shows KickOff clearing it.
  game.GoalPending = true;
  Rnd serves;
  ui::Form1 form = ui::Layout();
  KickOff(game, serves, form);

  EXPECT_EQ(game.Goals, (std::array<std::int16_t, 2>{2, 7}));
  EXPECT_EQ(game.UpHeld, (std::array<bool, 2>{true, false}));
  EXPECT_EQ(game.DownHeld, (std::array<bool, 2>{false, true}));
  EXPECT_FALSE(game.GoalPending);
}

// The same serves on every run, compiler and platform: this string is the first 24 of them.
TEST(KickOff, ServesFollowTheGeneratorsFixedSequence) {
  GameState game;
  // One generator for all the serves: a new one inside the loop would repeat the first serve 24
  // times.
  Rnd serves;
  std::string directions;
  for (int i = 0; i < 24; ++i) {
    ui::Form1 form = ui::Layout();
    KickOff(game, serves, form);
    // Without this check a step of 0 would be recorded as 'R'.
    ASSERT_TRUE(game.StepX == -1 || game.StepX == 1) << game.StepX;
    directions += game.StepX < 0 ? 'L' : 'R';
  }
  EXPECT_EQ(directions, "RRRRLRRRLLLLLLRRLRRRLLRR");
}

TEST(Rnd, ValuesLieInTheUnitInterval) {
  Rnd serves;
  for (int i = 0; i < 100000; ++i) {
    const float r = serves.Next();
    ASSERT_GE(r, 0.0f);
    // The upper bound is excluded, so a value rounded up to 1.0f fails.
    ASSERT_LT(r, 1.0f);
  }
}
