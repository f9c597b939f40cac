#include "ui/opponent.h"

#include <algorithm>
#include <cmath>

#include "game/game.h"
#include "ui/form1.h" // the field's size

namespace ui {

namespace {

// What a player learns of the field by watching it a while.
constexpr double kBallSize = 8;
constexpr double kPaddleWidth = 8;
constexpr double kPaddleHeight = 40;
constexpr double kHighest = 0;                           // a paddle's top at the top of the field
constexpr double kLowest = kFieldHeight - kPaddleHeight; // and at the bottom
constexpr double kMiddle = (kHighest + kLowest) / 2;     // a paddle's top when it is centred
constexpr double kBottomBounce = kFieldHeight; // the ball's top sinks this far, then comes back
constexpr double kPaddleSpeed = 10;            // a paddle's units per ball tick
constexpr int kBallTickMs = 100;
constexpr int kMaxFlight = 200; // ball ticks: longer than any flight across

// The ball's speeds across, per ball tick, off the five fifths (a serve goes as a slanted
// return does, but level).
const double kSteep = 0.5 * std::sqrt(8.0 / 5.0) * 10; // off an end fifth: slow across, steep
constexpr double kSlanted = 10;                        // off the second and fourth fifths
const double kStraight = std::sqrt(2.0) * 10;          // off the middle fifth: fast, level

struct Return {
  double Across, Down; // per ball tick; across away from the paddle
};
// Each fifth of a paddle, top first.
const Return kReturns[] = {
    {kSteep, -std::sqrt(8.0 / 5.0) * 10}, {kSlanted, -10}, {kStraight, 0}, {kSlanted, 10},
    {kSteep, std::sqrt(8.0 / 5.0) * 10},
};
// Where on the paddle it may meet a ball: the ball's top below the paddle's top, from a ball half
// over the paddle's top end to one half over its bottom end.
constexpr double kFirstAim = -4, kLastAim = 36, kAimStep = 4;
constexpr double kMidPaddle = 16; // the ball's middle on the paddle's
constexpr double kMissed = 1000;  // what a miss counts against an aim

// A paddle's top as the picture shows it.
int TopOf(const Picture& picture, int paddle) {
  return picture.Places[2 * static_cast<std::size_t>(paddle) + 1];
}

// The ball as the player imagines it: a place and a step per ball tick.
struct Flight {
  double X, Y, Across, Down;
};

// One ball tick: the step, and a bounce off the top or the bottom.
void Fly(Flight& ball) {
  ball.X += ball.Across;
  ball.Y += ball.Down;
  if (ball.Y < 0) {
    ball.Y = -ball.Y;
    ball.Down = -ball.Down;
  } else if (ball.Y > kBottomBounce) {
    ball.Y = 2 * kBottomBounce - ball.Y;
    ball.Down = -ball.Down;
  }
}

// Whether the ball has come to paddle `side`'s line, the paddles' lines at `lines`.
bool AtLine(const Flight& ball, int side, const double lines[2]) {
  return side == 1 ? ball.X + kBallSize >= lines[1] : ball.X <= lines[0];
}

// The ball flown on to the line of the paddle it goes to: where it is there, and after how many
// ball ticks. None if it never gets there.
struct Arrival {
  Flight Ball;
  int Ticks;
};
std::optional<Arrival> FlyTo(Flight ball, const double lines[2]) {
  const int side = ball.Across > 0 ? 1 : 0;
  for (int ticks = 1; ticks <= kMaxFlight; ++ticks) {
    Fly(ball);
    if (AtLine(ball, side, lines)) return Arrival{ball, ticks};
  }
  return std::nullopt;
}

bool Misses(double ballTop, double paddleTop) {
  return ballTop + kBallSize < paddleTop || paddleTop + kPaddleHeight < ballTop;
}

// The ball met at its line by paddle `side` with its top at `paddleTop`: how it leaves, if the
// paddle sends it back. A ball still at the line a tick later meets the paddle again.
std::optional<Flight> Meet(Flight ball, int side, double paddleTop, const double lines[2]) {
  for (int meetings = 0; meetings < 3; ++meetings) {
    if (Misses(ball.Y, paddleTop)) return std::nullopt;
    const double rel = (ball.Y - paddleTop) / kPaddleHeight;
    const int fifth = std::clamp(static_cast<int>(std::floor(rel * 5)), 0, 4);
    ball.Across = side == 1 ? -kReturns[fifth].Across : kReturns[fifth].Across;
    ball.Down = kReturns[fifth].Down;
    Fly(ball);
    if (!AtLine(ball, side, lines)) return ball;
  }
  return ball;
}

// How far a paddle whose top is at `top` has to go to be in the way of a ball at `ballTop`.
double WayTo(double top, double ballTop) {
  const double from = std::clamp(ballTop - kPaddleHeight, kHighest, kLowest);
  const double to = std::clamp(ballTop + kBallSize, kHighest, kLowest);
  return top < from ? from - top : top > to ? top - to : 0;
}

constexpr Opponent::Skill kSkills[] = {
    // ReactMs, spread, LookMs, Judge, Floor, Fast, Far, Tire, AimChance, Margin, Reach
    {450, 200, 400, 4.0, 20, 2.0, 0.25, 0.02, 0.25, 10, 0.5}, // easy
    {300, 120, 250, 1.2, 5, 2.4, 0.2, 0.02, 0.9, 10, 0.6},    // normal
    {200, 60, 150, 0.4, 1.5, 1.7, 0.09, 0.04, 1.0, 5, 0.7},   // hard
};

} // namespace

const Opponent::Skill& Opponent::SkillOf(Level level) { return kSkills[static_cast<int>(level)]; }

Opponent::Opponent(int paddle, Level level, std::uint64_t seed)
    : paddle_(paddle), skill_(SkillOf(level)), state_(seed) {}

// SplitMix64, for a value in [0, 1) from 53 bits.
double Opponent::Uniform() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Four uniform values summed: close enough to a bell for a player's errors, and the same on
// every platform, as it needs no library function.
double Opponent::Normal() {
  const double sum = Uniform() + Uniform() + Uniform() + Uniform();
  return (sum - 2) * std::sqrt(3.0);
}

bool Opponent::Coming() const { return direction_ == (paddle_ == 1 ? 1 : -1); }

std::vector<OpponentKey> Opponent::Look(std::int64_t now, const Picture& picture) {
  if (!picture.Status.empty()) { // a goal: the game has let go of every key; so does the player
    paused_ = true;
    return LetGo();
  }
  if (paused_) { // a new kick-off: a new flight, seen from its first step
    paused_ = false;
    last_.reset();
    previous_.reset();
    returns_ = 0;
    direction_ = 0;
    judged_ = false;
    target_.reset();
  }
  const Pixel ball{picture.Places[4], picture.Places[5]};
  if (ball != last_) SeeBall(now, ball);
  if (direction_ != 0 && now >= nextLook_) Judge(now, picture);
  return SteerTo(target_, TopOf(picture, paddle_));
}

void Opponent::SeeBall(std::int64_t now, Pixel ball) {
  if (last_) {
    const int direction = ball.X > last_->X ? 1 : -1;
    if (direction != direction_) { // it turned (or it is the flight's first step)
      if (direction_ != 0) ++returns_;
      direction_ = direction;
      diagonal_ = false;
      judged_ = false;
      offset_.reset();
      const double react = skill_.ReactMs + skill_.ReactSpreadMs * (2 * Uniform() - 1);
      nextLook_ = now + static_cast<std::int64_t>(react);
      if (!Coming()) target_.reset();
    }
  }
  previous_ = last_;
  last_ = ball;
  if (previous_ && std::abs(ball.Y - previous_->Y) > kSlanted / 2) diagonal_ = true;
}

void Opponent::Judge(std::int64_t now, const Picture& picture) {
  const Skill& skill = skill_;
  nextLook_ = now + skill.LookMs;
  const double top = TopOf(picture, paddle_);
  if (!Coming()) { // going away: back towards the middle, roughly
    if (!target_) target_ = kMiddle + skill.Floor * Normal();
    return;
  }
  if (!previous_) return;

  // The ball's step from its last two places, taken for the nearest of the speeds it can have.
  const double across = std::abs(last_->X - previous_->X);
  double speed = kStraight, down = 0;
  const double speeds[] = {kSteep, kSlanted, kStraight};
  for (double s : speeds) {
    if (std::abs(across - s) < std::abs(across - speed)) speed = s;
  }
  if (speed == kSteep) down = kReturns[0].Down;
  if (speed == kSlanted) down = diagonal_ ? kSlanted : 0; // a serve goes level
  // Which way up or down: the one that, from the place before, comes to the place seen.
  Flight ball{double(previous_->X), double(previous_->Y), direction_ * speed, std::abs(down)};
  Flight other = ball;
  other.Down = -other.Down;
  Fly(ball);
  Fly(other);
  if (std::abs(other.Y - last_->Y) < std::abs(ball.Y - last_->Y)) ball = other;
  ball.X = last_->X;
  ball.Y = last_->Y;

  const double lines[2] = {double(picture.Places[0]) + kPaddleWidth, double(picture.Places[2])};
  const std::optional<Arrival> arrival = FlyTo(ball, lines);
  if (!arrival) return;

  // The misjudgement: one error for the flight, which shrinks as the rise or fall still to come
  // does but never below the hand's own, and grows with a long way to go, a fast ball and a long
  // rally. It judges from what it saw a reaction's time ago.
  if (!judged_) {
    judged_ = true;
    bias_ = Normal();
    far_ = WayTo(top, arrival->Ball.Y);
  }
  const double lag = static_cast<double>(skill.ReactMs) / kBallTickMs; // it acts on what it saw
  const double rise = std::abs(ball.Down) / kSlanted * (arrival->Ticks + lag);
  double spread = skill.Floor + skill.Judge * rise + skill.Far * far_;
  if (speed == kStraight) spread *= skill.Fast;
  spread *= 1 + skill.Tire * returns_;
  const double seen = arrival->Ball.Y + spread * (0.8 * bias_ + 0.6 * Normal());

  // Where on the paddle: once a flight, the place that sends the ball furthest from the other
  // paddle, of those that leave room to spare and that its paddle can reach in time. It allows
  // for its own misjudgement at the meeting: each place is tried with the ball where it is seen
  // and one such error above and below.
  if (!offset_) {
    offset_ = kMidPaddle;
    if (Uniform() < skill.AimChance) {
      const double otherTop = TopOf(picture, 1 - paddle_);
      const double time = kPaddleSpeed * (arrival->Ticks - lag);
      double error =
          skill.Floor + skill.Judge * std::abs(ball.Down) / kSlanted * lag + skill.Far * far_;
      if (speed == kStraight) error *= skill.Fast;
      double best = -kMissed;
      for (double aim = kFirstAim; aim <= kLastAim; aim += kAimStep) {
        if (std::min(aim + kBallSize, kPaddleHeight - aim) < skill.Margin) continue;
        const double at = std::clamp(seen - aim, kHighest, kLowest);
        if (std::abs(at - top) > time) continue;
        double score = 0;
        for (double off : {-error, 0.0, error}) {
          Flight met = arrival->Ball; // where the ball may be
          met.Y = seen + off;
          const std::optional<Flight> away = Meet(met, paddle_, at, lines);
          const std::optional<Arrival> there = away ? FlyTo(*away, lines) : std::nullopt;
          score += there
                       ? WayTo(otherTop, there->Ball.Y) - skill.Reach * kPaddleSpeed * there->Ticks
                       : -kMissed;
        }
        if (score / 3 > best) {
          best = score / 3;
          offset_ = aim;
        }
      }
    }
  }
  target_ = std::clamp(seen - *offset_, kHighest, kLowest);
}

std::vector<OpponentKey> Opponent::SteerTo(std::optional<double> target, int top) {
  const Steer steer =
      target ? SteerTowards(static_cast<float>(*target), static_cast<float>(top), held_)
             : Steer::None;
  if (steer == held_) return {};
  std::vector<OpponentKey> keys = LetGo();
  if (steer != Steer::None) {
    const std::uint16_t up = paddle_ == 1 ? Key::Up : Key::W;
    const std::uint16_t down = paddle_ == 1 ? Key::Down : Key::S;
    keys.push_back({true, steer == Steer::Up ? up : down});
    held_ = steer;
  }
  return keys;
}

std::vector<OpponentKey> Opponent::LetGo() {
  if (held_ == Steer::None) return {};
  const std::uint16_t up = paddle_ == 1 ? Key::Up : Key::W;
  const std::uint16_t down = paddle_ == 1 ? Key::Down : Key::S;
  const std::uint16_t key = held_ == Steer::Up ? up : down;
  held_ = Steer::None;
  return {{false, key}};
}

} // namespace ui
