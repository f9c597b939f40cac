// Fingers on a touch screen as the game's keys: each half of the screen is one player's, a
// finger held there steers that player's paddle to its height (ui/steering.h), and a tap in a
// goal pause is Enter. The same for every backend that has touch: the backend hands over its
// touch events as they come, and the paddles' middles, and sends the key changes that come back
// through its HeldKeys (ui/held_keys.h, with ui::Through) to KeyDown and KeyUp.
//
// A finger belongs to the half it touched down in for its whole life, found again by its
// identifier wherever it slides and however the screen turns. Each half's latest finger steers;
// where both halves drive the same paddle (a player alone against the computer), the latest
// finger on either steers it, and the one before takes over at its lift.
// A finger put down in a goal pause is that pause's Enter: its lift releases Enter, which ends
// the pause whatever else holds Enter. Once play resumes it steers like any other, and its later
// lift is no Enter. A cancelled finger (the system took the touch) is simply gone: it stops
// steering and is never an Enter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/pads.h"
#include "ui/steering.h"

namespace ui {

// A finger as the platform names it while it is down: a DOM Touch's identifier.
using FingerId = std::int64_t;

// `paused` is whether the game is in a goal pause now; `half` 0 is the left, 1 the right.
class Fingers {
public:
  // A finger came down at height `y` (field units, y downwards). Presses nothing by itself.
  void Start(FingerId id, int half, float y, bool paused);

  // A finger moved to height `y`; its half stays the one it came down in.
  void Move(FingerId id, float y);

  // A finger lifted: Enter's release if it came down in this pause, else nothing.
  std::vector<PadKey> Lift(FingerId id, bool paused);

  // The system took a finger's touch: it is gone, without an Enter.
  void Cancel(FingerId id);

  // The page lost the focus: every finger is let go of and forgotten. Their later moves and
  // lifts do nothing; a new touch steers again.
  std::vector<PadKey> LetGo();

  // The keys that steer the paddles now, their middles at `middles`: asked after every event.
  // The game forgets held keys at a goal and takes none in its pause, so nothing steers there;
  // at the kick-off the directions still held are pressed again, and each paddle goes to its
  // finger again at once.
  std::vector<PadKey> SteerPaddles(bool paused, std::array<float, 2> middles);

private:
  struct Finger {
    FingerId Id;
    int Half;
    float Y;
    bool Enter; // came down in the goal pause that is still on
  };

  void See(bool paused); // play resumed: the pause's fingers steer now, their lifts are no Enter
  std::vector<Finger>::iterator Find(FingerId id);

  std::vector<Finger> fingers_; // in the order they came down
  std::array<Steer, 2> steer_{Steer::None, Steer::None};
  bool paused_ = false;
  bool resumed_ = false; // play resumed since the last SteerPaddles: held directions repeat
};

} // namespace ui
