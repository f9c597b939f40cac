#include "ui/timers.h"

namespace ui {

void TimerSchedule::Reset() { slots_ = {}; }

void TimerSchedule::Sync(const Form1& form, std::int64_t now) {
  const Timer* timers[] = {&form.PaddleMove, &form.BallMove};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    const Timer& timer = *timers[i];
    if (timer.Enabled && !slot.Armed) {
      slot = {true, timer.Interval, now + timer.Interval};
    } else if (!timer.Enabled) {
      slot.Armed = false;
    }
  }
}

std::optional<std::int64_t> TimerSchedule::NextDue() const {
  std::optional<std::int64_t> next;
  for (const Slot& slot : slots_) {
    if (slot.Armed && (!next || slot.Due < *next)) next = slot.Due;
  }
  return next;
}

std::optional<TimerId> TimerSchedule::TakeDue(std::int64_t now) {
  Slot* due = nullptr;
  std::size_t index = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.Armed && slot.Due <= now && (!due || slot.Due < due->Due)) {
      due = &slot;
      index = i;
    }
  }
  if (!due) return std::nullopt;
  const std::int64_t missed = (now - due->Due) / due->Interval;
  due->Due += (missed + 1) * due->Interval;
  return static_cast<TimerId>(index);
}

} // namespace ui
