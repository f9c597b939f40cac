// The timer rule, kept by every backend that schedules its own ticks: the headless window on
// the caller's clock, SDL on its millisecond clock, the page on performance.now with one
// setTimeout for the next due tick. (Win32 leaves its ticks to SetTimer, which keeps the same
// rule itself.) A timer ticks at its interval while it is enabled; a tick that comes late is
// delivered once, never made up, and the ticks after it keep the timer's phase.
//
// PaddleMove may also be idle: enabled, but with nothing to move (no key that could move a
// paddle). Its ticks are then skipped, so that the window need not wake for them, and its phase
// is kept: the first tick after it wakes falls where it would have fallen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ui/form1.h"

namespace ui {

// The first moment after `now` of the phase that `due` is a moment of, `interval` apart: `due`
// itself if it is still to come.
std::int64_t NextInPhase(std::int64_t due, std::int64_t interval, std::int64_t now);

// Also the order in which ticks due at the same moment are delivered: PaddleMove first.
enum class TimerId { PaddleMove, BallMove };

class TimerSchedule {
public:
  // A new window: no timer armed.
  void Reset();

  // Follows the controls' Enabled flags: a timer just enabled first ticks one interval after
  // `now`; a timer just stopped is dropped. `paddlesIdle` says whether PaddleMove's ticks would
  // change nothing now.
  void Sync(const Form1& form, std::int64_t now, bool paddlesIdle);

  // When the next tick is due, if any timer is armed.
  std::optional<std::int64_t> NextDue() const;

  // The timer to tick at `now`: the one due earliest, ties in TimerId order. Its next tick is
  // set to the first moment of its phase after `now`, so a late tick is delivered only once.
  std::optional<TimerId> TakeDue(std::int64_t now);

private:
  struct Slot {
    bool Armed = false;
    bool Idle = false; // armed, but its ticks skipped
    std::int64_t Interval = 0;
    std::int64_t Due = 0;
  };
  std::array<Slot, 2> slots_{};
};

} // namespace ui
