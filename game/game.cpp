#include "game/game.h"

#include <cmath>
#include <string>

#include "ui/window.h"

namespace {

// Kick-off places.
constexpr float kServeLeft = 96;
constexpr float kServeTop = 96;
constexpr float kPaddleStartTop = 80;
constexpr float kLeftPaddleLeft = 0;
constexpr float kRightPaddleLeft = 292; // flush with the field's right edge

// Ball tick.
constexpr double kSpeedFactor = 10; // units per tick per unit of step
constexpr float kTopBound = 0;
constexpr float kBottomBound = 200; // compared with the ball's top edge, so it sinks below
constexpr float kBottomMirror = 2 * kBottomBound;
constexpr float kZoneThresholds[] = {0.2f, 0.4f, 0.6f, 0.8f};

// Paddle tick.
constexpr float kPaddleStep = 1;
constexpr float kPaddleTopLimit = 0;
constexpr float kPaddleBottomLimit = 160; // 160 + 40 = the field's height

constexpr int kLeft = 0;
constexpr int kRight = 1;

constexpr const char* kGoalMessages[] = {
    "Left Player makes a goal! Press ENTER.",
    "Right Player makes a goal! Press ENTER.",
};
constexpr const char* kWinnerMessages[] = {"Left Player won!", "Right Player won!"};

struct KeyBinding {
  std::uint16_t Code;
  std::array<bool, 2> GameState::*Flag;
  int Paddle;
};
constexpr KeyBinding kKeyMap[] = {
    {Key::Down, &GameState::DownHeld, kRight},
    {Key::Up, &GameState::UpHeld, kRight},
    {Key::W, &GameState::UpHeld, kLeft},
    {Key::S, &GameState::DownHeld, kLeft},
};

// Positions live in single precision: every written position and every position-plus-size is
// rounded to float before anything compares it.
float ToSingle(double value) { return static_cast<float>(value); }
float Sum(float position, float size) { return static_cast<float>(position + size); }

// A goal counts as a signed decimal with a blank standing for the sign of a non-negative number.
std::string Signed(std::int16_t count) {
  std::string text = count < 0 ? "" : " ";
  text += std::to_string(count);
  return text;
}

// The zone a ball meets a paddle in, 1 (top fifth) to 5 (bottom fifth), from the ball's top edge
// relative to the paddle, which runs from -0.2 to 1.0 for balls that touch it.
int HitZone(float rel) {
  int zone = 1;
  for (float threshold : kZoneThresholds) {
    if (rel < threshold) return zone;
    ++zone;
  }
  return zone;
}

struct Return {
  double Across; // |StepX|: away from the paddle that was hit
  double StepY;
};

// Every return has a step of length sqrt(2).
Return ReturnFor(int zone) {
  const double rootEightFifths = std::sqrt(8.0 / 5.0);
  const double rootTwo = std::sqrt(2.0);
  const Return table[] = {
      {0.5 * rootEightFifths, -rootEightFifths}, // zone 1, the top fifth
      {1, -1},                                   // zone 2
      {rootTwo, 0},                              // zone 3, the middle: straight across
      {1, 1},                                    // zone 4
      {0.5 * rootEightFifths, rootEightFifths},  // zone 5, the bottom fifth
  };
  return table[zone - 1];
}

void ScoreGoal(GameState& game, ui::Form1& form, int scorer) {
  game.Goals[scorer] = static_cast<std::int16_t>(game.Goals[scorer] + 1);
  form.BallMove.Enabled = false;
  game.DownHeld[kRight] = false;
  game.DownHeld[kLeft] = false;
  game.UpHeld[kRight] = false;
  game.UpHeld[kLeft] = false;
  form.Status.Text = kGoalMessages[scorer];
  game.GoalPending = true;
}

// The ball has reached the line of paddle `side`: a return off it, or a goal for the other side.
// A return changes only the steps; the ball leaves the paddle on the following ticks.
void MeetPaddle(GameState& game, ui::Form1& form, int side) {
  const ui::Shape& ball = form.Ball;
  const ui::Shape& paddle = form.Paddle[side];
  const bool above = Sum(ball.Top, ball.Height) < paddle.Top;
  const bool below = Sum(paddle.Top, paddle.Height) < ball.Top;
  if (above || below) {
    ScoreGoal(game, form, side == kLeft ? kRight : kLeft);
    return;
  }
  const float rel = (ball.Top - paddle.Top) / paddle.Height;
  const Return back = ReturnFor(HitZone(rel));
  game.StepX = side == kLeft ? back.Across : -back.Across;
  game.StepY = back.StepY;
}

} // namespace

void KickOff(GameState& game, Rnd& serves, ui::Form1& form) {
  game.GoalPending = false;
  form.Score.Text = Signed(game.Goals[kLeft]) + " :" + Signed(game.Goals[kRight]) + " ";
  form.Ball.Left = kServeLeft;
  form.Ball.Top = kServeTop;
  form.Paddle[kLeft].Top = kPaddleStartTop;
  form.Paddle[kRight].Top = kPaddleStartTop;
  form.Paddle[kLeft].Left = kLeftPaddleLeft;
  form.Paddle[kRight].Left = kRightPaddleLeft;
  // -1 (to the left) when r < 0.5, else +1; single precision, Int rounding towards -infinity.
  const float r = serves.Next();
  game.StepX = std::floor(r * 2.0f) * 2.0f - 1.0f;
  game.StepY = 0;
  form.BallMove.Enabled = true;
}

void BallTick(GameState& game, ui::Form1& form) {
  ui::Shape& ball = form.Ball;
  ball.Left = ToSingle(ball.Left + kSpeedFactor * game.StepX);
  ball.Top = ToSingle(ball.Top + kSpeedFactor * game.StepY);

  if (ball.Top < kTopBound) {
    ball.Top = std::fabs(ball.Top);
    game.StepY = -game.StepY;
  } else if (ball.Top > kBottomBound) {
    ball.Top = kBottomMirror - ball.Top;
    game.StepY = -game.StepY;
  }

  // The right paddle first: the left one is examined only when the right one does not apply.
  const ui::Shape& right = form.Paddle[kRight];
  const ui::Shape& left = form.Paddle[kLeft];
  if (Sum(ball.Left, ball.Height) >= right.Left) { // the ball's height is its width too
    MeetPaddle(game, form, kRight);
  } else if (Sum(left.Left, left.Width) >= ball.Left) {
    MeetPaddle(game, form, kLeft);
  }
}

namespace {
// The step PaddleTick would give paddle i now: -1 up, +1 down, 0 none.
float PaddleStep(const GameState& game, const ui::Shape& paddle, int i) {
  const bool up = game.UpHeld[i];
  const bool down = game.DownHeld[i];
  if (up && !down && paddle.Top > kPaddleTopLimit) return -kPaddleStep;
  if (down && !up && paddle.Top < kPaddleBottomLimit) return kPaddleStep;
  return 0; // neither key or both held, or already at the limit
}
} // namespace

void PaddleTick(const GameState& game, ui::Form1& form) {
  for (int i : {kLeft, kRight}) {
    ui::Shape& paddle = form.Paddle[i];
    paddle.Top += PaddleStep(game, paddle, i);
  }
}

bool PaddlesCanMove(const GameState& game, const ui::Form1& form) {
  for (int i : {kLeft, kRight}) {
    if (PaddleStep(game, form.Paddle[i], i) != 0) return true;
  }
  return false;
}

void KeyDown(GameState& game, std::uint16_t keyCode) {
  if (game.GoalPending) return;
  for (const KeyBinding& key : kKeyMap) {
    if (key.Code == keyCode) (game.*key.Flag)[key.Paddle] = true;
  }
}

void KeyUp(GameState& game, std::uint16_t keyCode) {
  for (const KeyBinding& key : kKeyMap) {
    if (key.Code == keyCode) (game.*key.Flag)[key.Paddle] = false;
  }
  if (keyCode == Key::Enter && game.GoalPending) ConfirmGoal(game);
}

void ConfirmGoal(const GameState& game) {
  if (game.Goals[kLeft] < kWinningGoals && game.Goals[kRight] < kWinningGoals) {
    ui::Unload();
    ui::Show(); // runs the next KickOff before it returns
    return;
  }
  // Only one goal is scored per pause, so the two counts never reach the winning count together.
  if (game.Goals[kLeft] == kWinningGoals) {
    ui::Announce(kWinnerMessages[kLeft]);
  } else if (game.Goals[kRight] == kWinningGoals) {
    ui::Announce(kWinnerMessages[kRight]);
  } else {
    return;
  }
  ui::EndProgram();
}
