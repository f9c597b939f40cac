// The computer as a player: it watches the field as a window draws it and holds its paddle's
// keys, as a person at the keyboard would.
//
// It sees what a player sees, nothing more: after each tick, the picture (ui::Picture) with the
// ball's and the paddles' places in whole pixels and the labels' texts. It knows the game's rules
// as a practised player does (the walls bounce, a paddle's five fifths send the ball off at five
// angles), but never the serve's numbers, the ball's exact place or its steps. It reacts after a
// delay, misjudges where the ball will come, more for a ball far off and for the fast one straight
// across, and so can miss. When it has time it chooses where on its paddle to meet the ball, to
// send it where the other paddle is not.
//
// It answers with key changes of its paddle's Up and Down keys, which the caller sends through
// its HeldKeys (ui/held_keys.h) as a source of their own, like a pad's: the paddle then keeps its
// speed, its limits and every rule of the game. It thinks only when it is shown a picture, that
// is on ticks the window has anyway; it never asks for a wake-up, and with its keys let go at a
// goal, a goal pause wakes nothing.
//
// Its own random numbers, from a start of its own: the game's serves are untouched, and the same
// seed and the same pictures give the same keys.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/raster.h"
#include "ui/steering.h"

namespace ui {

enum class Level : std::uint8_t { Easy, Normal, Hard };

// A press or a release of one of the computer's keys.
struct OpponentKey {
  bool Press; // else a release
  std::uint16_t Key;
  friend bool operator==(const OpponentKey&, const OpponentKey&) = default;
};

class Opponent {
public:
  static constexpr std::uint64_t kStartSeed = 0x436F6D7075746572ULL;

  // Plays paddle `paddle` (0 left, W and S; 1 right, Up and Down).
  Opponent(int paddle, Level level, std::uint64_t seed = kStartSeed);

  // The window shows `picture` after a tick at `now` (the window's clock, in ms): the keys the
  // computer presses and releases at that moment, releases first.
  std::vector<OpponentKey> Look(std::int64_t now, const Picture& picture);

  // What it holds now.
  Steer Held() const { return held_; }

  // Its choices on a level, in field units and milliseconds.
  struct Skill {
    int ReactMs;       // from seeing the ball turn to the first judgement of where it will come
    int ReactSpreadMs; // how much that varies, either way
    int LookMs;        // between judgements while the ball comes
    double Judge;      // spread of the judgement per slanted tick's rise or fall still to come
    double Floor;      // spread that remains however close the ball is
    double Fast;       // the spread times this for a ball straight across
    double Far;        // spread added per unit the paddle has to go
    double Tire;       // the spread grows by this part for each return of the rally so far
    double AimChance;  // how often it chooses where to meet the ball, else meets it mid-paddle
    double Margin;     // when aiming, the least room it leaves to either end of its paddle
    double Reach;      // how far it expects the other paddle to get in the time it has, 0 to 1
  };
  static const Skill& SkillOf(Level level);

private:
  struct Pixel {
    int X, Y;
    friend bool operator==(const Pixel&, const Pixel&) = default;
  };

  double Uniform();
  double Normal(); // about normal, mean 0, spread 1, from plain arithmetic
  void SeeBall(std::int64_t now, Pixel ball);
  void Judge(std::int64_t now, const Picture& picture);
  bool Coming() const;
  std::vector<OpponentKey> SteerTo(std::optional<double> target, int top);
  std::vector<OpponentKey> LetGo();

  int paddle_;
  const Skill& skill_;
  std::uint64_t state_;

  bool paused_ = true;            // a goal message shows: nothing to do until the next kick-off
  std::optional<Pixel> last_;     // the ball's place last seen
  std::optional<Pixel> previous_; // and the one before it, in the same flight
  int direction_ = 0;             // which way across it goes: -1 left, 1 right, 0 not yet seen
  int returns_ = 0;               // the returns seen since the kick-off, both paddles'
  bool diagonal_ = false;         // whether this flight has shown a slanting step
  std::int64_t nextLook_ = 0;     // when it judges again
  bool judged_ = false;           // whether it has judged this flight yet
  double bias_ = 0;               // this flight's misjudgement, in spreads
  double far_ = 0;                // how far its paddle had to go at the first judgement
  std::optional<double> offset_;  // where on the paddle it meets this ball: ball top - paddle top
  std::optional<double> target_;  // the paddle top it goes to
  Steer held_ = Steer::None;
};

} // namespace ui
