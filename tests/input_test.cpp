/*
 * Checks the path from a key to a paddle's position. KeyDown and KeyUp turn key codes into held
 * flags, one pair per side, and PaddleTick turns those flags into a change of the paddle's Top.
 * Some tests set the flags or call the handlers directly on a GameState; the others press keys on
 * a HeadlessWindow and let its time run with Advance.
 */
#include <gtest/gtest.h>

#include "game/game.h"
#include "ui/headless/headless.h"

using headless::HeadlessWindow;

TEST(PaddleTick, MovesOneUnitTowardsTheHeldKeyWithinTheField) {
  struct Case {
    float From;
    bool Up, Down;
    float To;
  };
  // Top grows downwards, so Up takes 80 to 79. The field ends at 0 and 160, where a further push
  // changes nothing, and both keys together cancel out.
  const Case cases[] = {
      {80, true, false, 79}, {80, false, true, 81},   {1, true, false, 0},
      {0, true, false, 0},   {159, false, true, 160}, {160, false, true, 160},
      {80, true, true, 80},  {80, false, false, 80},
  };
  for (int side : {0, 1}) {
    for (const Case& c : cases) {
      // A new state and form for each case, so that no flag or position carries over into the
      // next.
      GameState game;
      ui::Form1 form = ui::Layout();
      form.Paddle[side].Top = c.From;
      game.UpHeld[side] = c.Up;
      game.DownHeld[side] = c.Down;
      PaddleTick(game, form);
      EXPECT_EQ(form.Paddle[side].Top, c.To)
          << "side " << side << " from " << c.From << " up " << c.Up << " down " << c.Down;
    }
  }
}

TEST(PaddleTick, ThePaddlesMoveIndependentlyInTheSameTick) {
  GameState game;
  ui::Form1 form = ui::Layout();
  game.UpHeld[0] = true;
  game.DownHeld[1] = true;
  PaddleTick(game, form);
  EXPECT_EQ(form.Paddle[0].Top, 79);
  EXPECT_EQ(form.Paddle[1].Top, 81);
}

TEST(Keys, EachGameKeySetsAndClearsItsOwnFlag) {
  struct Case {
    std::uint16_t Code;
    std::array<bool, 2> Up, Down;
  };
  const Case cases[] = {
      {Key::W, {true, false}, {false, false}},
      {Key::S, {false, false}, {true, false}},
      {Key::Up, {false, true}, {false, false}},
      {Key::Down, {false, false}, {false, true}},
      {Key::Enter, {false, false}, {false, false}},
      {'w', {false, false}, {false, false}}, // key codes, not characters
      {65, {false, false}, {false, false}},
      {0xFFFF, {false, false}, {false, false}},
  };
  for (const Case& c : cases) {
    GameState game;
    KeyDown(game, c.Code);
    EXPECT_EQ(game.UpHeld, c.Up) << c.Code;
    EXPECT_EQ(game.DownHeld, c.Down) << c.Code;
    KeyUp(game, c.Code);
    EXPECT_EQ(game.UpHeld, (std::array<bool, 2>{false, false})) << c.Code;
    EXPECT_EQ(game.DownHeld, (std::array<bool, 2>{false, false})) << c.Code;
    EXPECT_FALSE(game.GoalPending);
  }
}

TEST(Keys, AHeldKeyMovesItsPaddleOneHundredUnitsASecond) {
  HeadlessWindow window;
  window.Press(Key::S);
  window.Advance(500);
  // 500 ms at 100 units a second is 50 units: 80 + 50 = 130. The same wait after the release must
  // add nothing.
  EXPECT_EQ(window.Form().Paddle[0].Top, 130);
  window.Release(Key::S);
  window.Advance(500);
  EXPECT_EQ(window.Form().Paddle[0].Top, 130);
}

TEST(Keys, BothKeysHeldHoldThePaddleUntilOneIsReleased) {
  HeadlessWindow window;
  window.Press(Key::W);
  window.Press(Key::S);
  window.Advance(200);
  EXPECT_EQ(window.Form().Paddle[0].Top, 80);
  window.Release(Key::W);
  window.Advance(200);
  // The first 200 ms moved nothing, so only S alone counts: 80 + 20 = 100.
  EXPECT_EQ(window.Form().Paddle[0].Top, 100);
}

TEST(Keys, InAGoalPausePressesAreIgnoredAndReleasesStillClear) {
  GameState game;
  game.GoalPending = true;
  for (std::uint16_t code : {Key::W, Key::S, Key::Up, Key::Down})
    KeyDown(game, code);
  EXPECT_EQ(game.UpHeld, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(game.DownHeld, (std::array<bool, 2>{false, false}));

  // Set by hand, since KeyDown is ignored while GoalPending is true. If releases were ignored as
  // well, a key let go during the pause would stay held after it.
  game.UpHeld = {true, true};
  game.DownHeld = {true, true};
  for (std::uint16_t code : {Key::W, Key::S, Key::Up, Key::Down})
    KeyUp(game, code);
  EXPECT_EQ(game.UpHeld, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(game.DownHeld, (std::array<bool, 2>{false, false}));
}
