/*
 * Sync copies the form's timer state into two slots, which NextDue and TakeDue then read, so a
 * change in the form shows only after the next Sync. TakeDue hands out one tick a call; ticks due
 * together need several calls.
 */
#include "ui/timers.h"

namespace ui {

void TimerSchedule::Reset() { slots_ = {}; }

std::int64_t NextInPhase(std::int64_t due, std::int64_t interval, std::int64_t now) {
  // Due 100, interval 30, now 160: (60 / 30 + 1) * 30 = 90 gives 190, since a moment equal to
  // `now` counts as past.
  return due > now ? due : due + ((now - due) / interval + 1) * interval;
}

void TimerSchedule::Sync(const Form1& form, std::int64_t now, bool paddlesIdle) {
  // Must stay in TimerId order, which indexes the slots.
  const Timer* timers[] = {&form.PaddleMove, &form.BallMove};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    const Timer& timer = *timers[i];
    if (timer.Enabled && !slot.Armed) {
      slot = {true, false, timer.Interval, now + timer.Interval};
    } else if (!timer.Enabled) {
      slot.Armed = false;
    }
  }
  Slot& paddle = slots_[static_cast<std::size_t>(TimerId::PaddleMove)];
  // Due stood still while idle; without this, waking would deliver a skipped tick at once.
  if (paddle.Idle && !paddlesIdle) paddle.Due = NextInPhase(paddle.Due, paddle.Interval, now);
  paddle.Idle = paddlesIdle;
}

std::optional<std::int64_t> TimerSchedule::NextDue() const {
  std::optional<std::int64_t> next;
  for (const Slot& slot : slots_) {
    if (slot.Armed && !slot.Idle && (!next || slot.Due < *next)) next = slot.Due;
  }
  return next;
}

std::optional<TimerId> TimerSchedule::TakeDue(std::int64_t now) {
  Slot* due = nullptr;
  std::size_t index = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.Armed && !slot.Idle && slot.Due <= now && (!due || slot.Due < due->Due)) {
      due = &slot;
      index = i;
    }
  }
  if (!due) return std::nullopt;
  due->Due = NextInPhase(due->Due, due->Interval, now);
  return static_cast<TimerId>(index);
}

} // namespace ui
