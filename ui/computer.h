// The computer opponent in a window: the players of ui/opponent.h in the seats the options give,
// their keys through the window's HeldKeys as the computer's source, and, when it plays both
// sides, the Enter after each goal and the winner's box dismissed, so that such a match plays to
// its end by itself. The same for every backend; each calls it on the ticks it has anyway and
// arms one wake-up where NextWake asks for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/held_keys.h"
#include "ui/opponent.h"
#include "ui/options.h"
#include "ui/pads.h"
#include "ui/raster.h"

namespace ui {

class Computer {
public:
  // Playing both sides, how long a goal pause lasts before the computer releases Enter, and how
  // long the winner's box stays up before it is dismissed.
  static constexpr std::int64_t kEnterAfterGoalMs = 2000;
  static constexpr std::int64_t kBoxUpMs = 3000;

  // Seats the computer (ui/paddles.h) where `options` say, none for none.
  explicit Computer(const Options& options);

  const Options& Chosen() const { return chosen_; }
  bool Plays() const { return chosen_.Computer != Seat::None; }

  // The computer changes seats or level (the page's switch), at a moment when the game holds no
  // keys (a goal pause): every source lets go of what it held, for the keys to follow the new
  // seats, and the computer's players start afresh. Returns the KeyUps for the game.
  std::vector<GameKey> Choose(const Options& options, HeldKeys& held);

  // After each tick, the field drawn as `picture`, `paused` whether a goal pause is on: the keys
  // the computer presses and releases now, through `held`, for KeyDown and KeyUp.
  std::vector<GameKey> Look(std::int64_t now, const Picture& picture, bool paused, HeldKeys& held);

  // Playing both sides only: when the window is to wake it next, 2 s into a goal pause to release
  // Enter, 3 s after the winner's box came up to dismiss it. Otherwise none.
  std::optional<std::int64_t> NextWake() const;

  // Woken at `now`: Enter pressed and released, once the pause has lasted its 2 s (the release
  // ends it, as anyone's would).
  std::vector<GameKey> Wake(std::int64_t now, HeldKeys& held);

  // The winner's box came up at `now`; whether it is time to dismiss it.
  void BoxUp(std::int64_t now);
  bool DismissBox(std::int64_t now) const;

private:
  void TakeSeats();

  Options chosen_;
  std::array<std::optional<Opponent>, 2> players_; // the left paddle's, the right's
  std::optional<std::int64_t> pausedSince_;        // when the goal pause on now began
  std::optional<std::int64_t> boxSince_;           // when the winner's box came up
};

} // namespace ui
