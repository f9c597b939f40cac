/*
 * Runs short scripts of touches through ui::Fingers and checks, step by step, which key changes
 * come out. Small helpers build each Step together with the changes it expects, Apply hands it to
 * the matching Fingers method, and the loop at the end compares the two. Starts, moves and cancels
 * report nothing themselves; their effect on a paddle shows at the next Steer, so the order of
 * steps matters. The computer's seat is set outside Fingers, before each script, and decides whose
 * keys a touch becomes.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include "game/game.h"
#include "ui/fingers.h"
#include "ui/options.h"
#include "ui/paddles.h"
#include "ui/pads.h"

namespace ui {
// "Press 1 87": a change's kind, its source and its key, in a failure's message.
void PrintTo(const PadKey& change, std::ostream* out) {
  // Indexed by the kind's numeric value, so the names have to stay in the order of PadKey's
  // enumerators.
  static const char* const kKinds[] = {"Press", "Release", "LetGo"};
  *out << kKinds[change.Kind] << " " << static_cast<int>(change.Source) << " " << change.Key;
}
} // namespace ui

namespace {

using ui::KeySource;
using ui::PadKey;

// A source names the half that was touched, not the paddle: with the computer on the right, a
// touch in the right half sends W, a left paddle key, from kRight.
constexpr KeySource kLeft = KeySource::LeftTouch;
constexpr KeySource kRight = KeySource::RightTouch;
constexpr int kLeftHalf = 0, kRightHalf = 1;
constexpr bool kPlay = false, kPause = true;
// KickOff puts both tops at 80 and a paddle is 40 high: 80 + 20 = 100.
constexpr std::array<float, 2> kKickOff{100, 100}; // both paddles' middles at a kick-off

PadKey Press(KeySource source, std::uint16_t key) { return {PadKey::Press, source, key}; }
PadKey Release(KeySource source, std::uint16_t key) { return {PadKey::Release, source, key}; }
// Concerns the source as a whole, so there is no key to name and it stays 0.
PadKey LetGo(KeySource source) { return {PadKey::LetGo, source, 0}; }

// One step of a script: a touch event as the page hands it over, the focus lost, or the steering
// asked for after an event (with the game paused or not, and the paddles' middles); and the key
// changes that come of it.
struct Step {
  // The enumerators are scoped to Step, which lets the helpers below reuse the same names. The
  // fields after Kind have defaults, so a step can leave out those its kind does not use.
  enum { Start, Move, Lift, Cancel, LetGo, Steer } Kind;
  ui::FingerId Id = 0;
  int Half = 0;
  // On the same scale as Middles and growing downwards: a finger at 50 with the middle at 100
  // means up.
  float Y = 0;
  bool Paused = false;
  std::array<float, 2> Middles = kKickOff;
  // Compared in order: the left source's changes come before the right's, and a source that turns
  // round releases its old key before pressing the new one. Empty means that the step must change
  // nothing.
  std::vector<PadKey> Changes = {};
};

Step Start(ui::FingerId id, int half, float y, bool paused) {
  return {Step::Start, id, half, y, paused};
}
// Carries no half: the one given at Start stays with the finger, even when it slides across the
// middle.
Step Move(ui::FingerId id, float y) { return {Step::Move, id, 0, y}; }
// The only changes a lift itself is expected to give are the Release of Enter, for a finger put
// down and lifted in the same pause. KeyUp acts on that release alone, so no Press goes before it.
// A lift in play expects nothing here; the paddle's key is released at the next Steer.
Step Lift(ui::FingerId id, bool paused, std::vector<PadKey> changes = {}) {
  return {Step::Lift, id, 0, 0, paused, kKickOff, std::move(changes)};
}
Step Cancel(ui::FingerId id) { return {Step::Cancel, id}; }
// With paused set, the scripts expect no changes wherever the fingers are. A finger still down is
// taken up again by the first Steer in play.
Step Steer(bool paused, std::array<float, 2> middles, std::vector<PadKey> changes = {}) {
  return {Step::Steer, 0, 0, 0, paused, middles, std::move(changes)};
}

std::vector<PadKey> Apply(ui::Fingers& fingers, const Step& step) {
  switch (step.Kind) {
  case Step::Start: fingers.Start(step.Id, step.Half, step.Y, step.Paused); return {};
  case Step::Move: fingers.Move(step.Id, step.Y); return {};
  case Step::Lift: return fingers.Lift(step.Id, step.Paused);
  // Takes no pause flag, unlike Lift: a cancelled touch ends no pause, whenever it comes.
  case Step::Cancel: fingers.Cancel(step.Id); return {};
  case Step::LetGo: return fingers.LetGo();
  case Step::Steer: return fingers.SteerPaddles(step.Paused, step.Middles);
  }
  return {};
}

// A key held across a goal is expected twice: ScoreGoal clears the held flags and KeyDown ignores
// presses while GoalPending is set, so without a second Press the paddle would stand still after
// the kick-off.
TEST(Touch, FingersAsTheGamesKeys) {
  struct Script {
    const char* Name;
    std::vector<Step> Steps;
    // With Right, touches in both halves send W and S; with Left, Up and Down; with Both, they
    // move no paddle.
    ui::Seat Computer = ui::Seat::None; // where the computer plays, if it does
  };
  const Script scripts[] = {
      {"a finger steers its half's paddle to it and stops there",
       {
           Start(1, kLeftHalf, 50, kPlay),
           Steer(kPlay, {100, 100}, {Press(kLeft, Key::W)}),
           Steer(kPlay, {60, 100}),
           Steer(kPlay, {50, 100}, {Release(kLeft, Key::W)}),
       }},
      {"a finger keeps the half it came down in, wherever it slides or the screen turns",
       {
           Start(1, kLeftHalf, 150, kPlay),
           Steer(kPlay, {100, 100}, {Press(kLeft, Key::S)}),
           Move(1, 20), // now over the right half
           Steer(kPlay, {102, 100}, {Release(kLeft, Key::S), Press(kLeft, Key::W)}),
           Lift(1, kPlay),
           Steer(kPlay, {90, 100}, {Release(kLeft, Key::W)}),
       }},
      {"each half's latest finger steers; the one before takes over at its lift",
       {
           Start(1, kRightHalf, 20, kPlay),
           Start(2, kRightHalf, 180, kPlay),
           Steer(kPlay, {100, 100}, {Press(kRight, Key::Down)}),
           Lift(2, kPlay),
           Steer(kPlay, {100, 110}, {Release(kRight, Key::Down), Press(kRight, Key::Up)}),
       }},
      {"held across a goal: at the kick-off the paddle goes to the finger again at once",
       {
           Start(1, kRightHalf, 180, kPlay),
           Start(2, kLeftHalf, 101, kPlay),
           Steer(kPlay, {150, 100}, {Press(kLeft, Key::W), Press(kRight, Key::Down)}),
           Steer(kPause, {140, 130}),
           // A finger from before the pause lifts: no Enter.
           Lift(1, kPause),
           Start(3, kRightHalf, 20, kPause),
           Lift(3, kPause, {Release(kRight, Key::Enter)}),
           // The left finger is within reach of the kick-off's middle: from rest, nothing to do.
           Steer(kPlay, kKickOff, {Release(kLeft, Key::W), Release(kRight, Key::Down)}),
           Move(2, 170),
           Steer(kPlay, kKickOff, {Press(kLeft, Key::S)}),
           Steer(kPause, {170, 100}),
           // Pressed again: the game forgot it at the goal.
           Steer(kPlay, kKickOff, {Press(kLeft, Key::S)}),
       }},
      {"a finger resting in a pause is no lock; it steers once play resumes, and its lift in "
       "the next pause is no Enter",
       {
           Steer(kPause, {100, 100}),
           Start(1, kLeftHalf, 150, kPause),
           Steer(kPause, {100, 100}),
           Start(2, kRightHalf, 100, kPause),
           Lift(2, kPause, {Release(kRight, Key::Enter)}),
           Steer(kPlay, kKickOff, {Press(kLeft, Key::S)}),
           Steer(kPause, {150, 100}),
           Lift(1, kPause),
           Steer(kPlay, kKickOff, {Release(kLeft, Key::S)}),
       }},
      {"a finger put down in a pause and lifted after the kick-off is no Enter",
       {
           Steer(kPause, {100, 100}),
           Start(1, kLeftHalf, 100, kPause),
           Steer(kPlay, kKickOff),
           Lift(1, kPlay),
       }},
      {"a cancel stops the paddle, in play, and is no Enter in a pause",
       {
           Start(1, kLeftHalf, 20, kPlay),
           Steer(kPlay, {100, 100}, {Press(kLeft, Key::W)}),
           Cancel(1),
           Steer(kPlay, {90, 100}, {Release(kLeft, Key::W)}),
           Steer(kPause, {90, 100}),
           Start(2, kRightHalf, 50, kPause),
           Cancel(2),
           Lift(2, kPause),
           Steer(kPlay, kKickOff),
       }},
      {"the focus lost: the fingers let go of and forgotten; a new touch steers again",
       {
           Start(1, kLeftHalf, 20, kPlay),
           Steer(kPlay, {100, 100}, {Press(kLeft, Key::W)}),
           Step{Step::LetGo,
                0,
                0,
                0,
                kPlay,
                kKickOff,
                {
                    LetGo(kLeft),
                    LetGo(kRight),
                }},
           Move(1, 180),
           Steer(kPlay, {90, 100}),
           Lift(1, kPlay),
           Steer(kPause, {90, 100}),
           Start(2, kRightHalf, 50, kPause),
           Step{Step::LetGo,
                0,
                0,
                0,
                kPause,
                kKickOff,
                {
                    LetGo(kLeft),
                    LetGo(kRight),
                }},
           Lift(2, kPause),
           Start(3, kRightHalf, 50, kPause),
           Steer(kPlay, kKickOff, {Press(kRight, Key::Up)}),
       }},
      {"a player alone steers the one paddle from either half",
       {
           Start(1, kRightHalf, 20, kPlay),
           Steer(kPlay, {100, 100}, {Press(kRight, Key::W)}),
           Lift(1, kPlay),
           Start(2, kLeftHalf, 180, kPlay),
           Steer(kPlay, {90, 100}, {Press(kLeft, Key::S), Release(kRight, Key::W)}),
       },
       ui::Seat::Right},
      {"alone with two fingers down, the latest steers, whichever half it is on; the one "
       "before takes over at its lift",
       {
           Start(1, kLeftHalf, 20, kPlay),
           Steer(kPlay, {100, 100}, {Press(kLeft, Key::W)}),
           Start(2, kRightHalf, 180, kPlay),
           Steer(kPlay, {90, 100}, {Release(kLeft, Key::W), Press(kRight, Key::S)}),
           Move(1, 30),
           Steer(kPlay, {100, 100}),
           Lift(2, kPlay),
           Steer(kPlay, {110, 100}, {Press(kLeft, Key::W), Release(kRight, Key::S)}),
       },
       ui::Seat::Right},
      {"alone on the right paddle: its keys, from its middle",
       {
           Start(1, kLeftHalf, 180, kPlay),
           Steer(kPlay, {20, 100}, {Press(kLeft, Key::Down)}),
           Start(2, kRightHalf, 20, kPlay),
           Steer(kPlay, {180, 120}, {Release(kLeft, Key::Down), Press(kRight, Key::Up)}),
       },
       ui::Seat::Left},
      {"the computer on both sides: no finger steers, a tap in a pause is still Enter",
       {
           Start(1, kLeftHalf, 20, kPlay),
           Steer(kPlay, {100, 100}),
           Steer(kPause, {100, 100}),
           Start(2, kRightHalf, 180, kPause),
           Lift(2, kPause, {Release(kRight, Key::Enter)}),
           Steer(kPlay, kKickOff),
       },
       ui::Seat::Both},
  };
  for (const Script& script : scripts) {
    // The seat outlives a script, so it is set for each one, None included.
    ui::SeatComputer(script.Computer);
    // A new object for each script, so finger ids can start from 1 again and no held key carries
    // over.
    ui::Fingers fingers;
    // A mismatch does not stop the script, and Fingers keeps its state between steps, so later
    // failures may only follow from the first. Steps count from 0 and include those that expect
    // nothing.
    for (std::size_t i = 0; i < script.Steps.size(); ++i)
      EXPECT_EQ(Apply(fingers, script.Steps[i]), script.Steps[i].Changes)
          << script.Name << ", step " << i;
  }
  // The seat is shared by the whole process; left at Both, it would reach tests that run after
  // this one.
  ui::SeatComputer(ui::Seat::None);
}

} // namespace
