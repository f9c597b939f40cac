/*
 * Runs the game on a clock that moves only when the caller says so. Ticks and keys go to the
 * game's handlers, then through AfterEvent, which brings the timers into line with the form they
 * left. The ui functions at the end forward to the one current window, so a handler can unload or
 * end it midway; form_ and ended_ are therefore checked again afterwards.
 */
#include "ui/headless/headless.h"

#include <cassert>

#include "ui/window.h"

namespace headless {
namespace {
HeadlessWindow* current = nullptr;
}

HeadlessWindow::HeadlessWindow(Sleep sleep) : sleep_(sleep) {
  assert(current == nullptr && "one headless window at a time");
  // Set before Show, whose KickOff runs game code that may call the ui functions, and those
  // dereference `current`.
  current = this;
  Show();
}

HeadlessWindow::~HeadlessWindow() { current = nullptr; }

ui::Form1& HeadlessWindow::Form() {
  assert(form_ && "the window is not loaded");
  return *form_;
}

int HeadlessWindow::Count(Entry::Kind kind) const {
  int count = 0;
  for (const Entry& entry : record_)
    count += entry.What == kind ? 1 : 0;
  return count;
}

// With a tick due at 10, Advance(25) from 0 delivers it with the clock at 10 and finishes at 25.
// NextDue is asked again after each tick, since a handler can change the timers.
void HeadlessWindow::Advance(std::int64_t ms) {
  const std::int64_t until = now_ + ms;
  for (auto due = timers_.NextDue(); !ended_ && due && *due <= until; due = timers_.NextDue()) {
    now_ = *due;
    if (auto timer = timers_.TakeDue(now_)) Deliver(*timer);
  }
  now_ = until;
}

// The clock jumps first, so each late tick sees the same final time.
void HeadlessWindow::Stall(std::int64_t ms) {
  now_ += ms;
  while (!ended_) {
    auto timer = timers_.TakeDue(now_);
    if (!timer) break;
    Deliver(*timer);
  }
}

void HeadlessWindow::Deliver(ui::TimerId timer) {
  if (!form_) return;
  ++ticks_;
  switch (timer) {
  case ui::TimerId::PaddleMove: PaddleTick(game_, *form_); break;
  case ui::TimerId::BallMove: BallTick(game_, *form_); break;
  }
  if (onTick_) onTick_(timer);
  AfterEvent();
}

void HeadlessWindow::Press(std::uint16_t keyCode) {
  if (ended_ || !form_) return;
  KeyDown(game_, keyCode);
  AfterEvent();
}

void HeadlessWindow::Release(std::uint16_t keyCode) {
  if (ended_ || !form_) return;
  KeyUp(game_, keyCode);
  AfterEvent();
}

void HeadlessWindow::AfterEvent() {
  if (form_ && !ended_) SyncTimers();
}

// Worked out anew after every event, as a key or tick can set the paddles moving or stop them.
void HeadlessWindow::SyncTimers() {
  const bool idle = sleep_ == Sleep::ThroughIdleTicks && !PaddlesCanMove(game_, *form_);
  timers_.Sync(*form_, now_, idle);
}

void HeadlessWindow::Unload() {
  if (!form_) return;
  form_.reset();
  timers_.Reset();
  record_.push_back({Entry::Kind::Unloaded, {}, {}});
}

// game_ and serves_ are kept, so a window shown again carries on with the same state. KickOff
// comes before the sync because it may change the form's timers.
void HeadlessWindow::Show() {
  if (form_) return;
  form_ = ui::Layout();
  timers_.Reset();
  record_.push_back({Entry::Kind::Created, {}, {}});
  KickOff(game_, serves_, *form_);
  SyncTimers();
}

void HeadlessWindow::Announce(std::string_view text) {
  record_.push_back({Entry::Kind::MessageBox, std::string(text), std::string(ui::kCaption)});
}

void HeadlessWindow::EndProgram() {
  ended_ = true;
  record_.push_back({Entry::Kind::Ended, {}, {}});
}

} // namespace headless

namespace ui {
void Unload() { headless::current->Unload(); }
void Show() { headless::current->Show(); }
void Announce(std::string_view text) { headless::current->Announce(text); }
void EndProgram() { headless::current->EndProgram(); }
} // namespace ui
