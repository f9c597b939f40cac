#include "ui/fingers.h"

#include <algorithm>
#include <cstddef>

#include "game/game.h"
#include "ui/paddles.h"

namespace ui {

namespace {

// Each half's source, the left half's first. The paddle each drives is ui/paddles.h's.
constexpr std::array<KeySource, 2> kHalves{KeySource::LeftTouch, KeySource::RightTouch};

std::uint16_t KeyFor(const PaddleKeys& keys, Steer steer) {
  return steer == Steer::Up ? keys.Up : keys.Down;
}

} // namespace

void Fingers::Start(FingerId id, int half, float y, bool paused) {
  See(paused);
  // A finger whose end never came (its identifier is in use again) is gone.
  if (auto old = Find(id); old != fingers_.end()) fingers_.erase(old);
  fingers_.push_back({id, half == 0 ? 0 : 1, y, paused});
}

void Fingers::Move(FingerId id, float y) {
  if (auto finger = Find(id); finger != fingers_.end()) finger->Y = y;
}

std::vector<PadKey> Fingers::Lift(FingerId id, bool paused) {
  See(paused);
  auto finger = Find(id);
  if (finger == fingers_.end()) return {};
  const bool enter = finger->Enter;
  const KeySource source = kHalves[static_cast<std::size_t>(finger->Half)];
  fingers_.erase(finger);
  if (!enter) return {};
  return {{PadKey::Release, source, Key::Enter}};
}

void Fingers::Cancel(FingerId id) {
  if (auto finger = Find(id); finger != fingers_.end()) fingers_.erase(finger);
}

std::vector<PadKey> Fingers::LetGo() {
  fingers_.clear();
  steer_ = {Steer::None, Steer::None};
  return {{PadKey::LetGo, KeySource::LeftTouch, 0}, {PadKey::LetGo, KeySource::RightTouch, 0}};
}

std::vector<PadKey> Fingers::SteerPaddles(bool paused, std::array<float, 2> middles) {
  See(paused);
  if (paused) return {};
  const bool resumed = resumed_;
  resumed_ = false;
  std::vector<PadKey> changes;
  for (std::size_t i = 0; i < kHalves.size(); ++i) {
    const KeySource source = kHalves[i];
    const int paddle = PaddleOf(source);
    if (paddle == kNoPaddle) continue; // a half that drives nothing never steers
    // The latest finger on a half that drives this paddle: a half's own, or, where both halves
    // drive the one paddle (a player alone), either's. It steers through its own half only.
    auto finger = std::find_if(fingers_.rbegin(), fingers_.rend(), [paddle](const Finger& f) {
      return PaddleOf(kHalves[static_cast<std::size_t>(f.Half)]) == paddle;
    });
    if (finger != fingers_.rend() && static_cast<std::size_t>(finger->Half) != i)
      finger = fingers_.rend();
    const PaddleKeys keys = kPaddleKeys[static_cast<std::size_t>(paddle)];
    // After a kick-off the paddle starts from rest, wherever the finger is.
    const Steer from = resumed ? Steer::None : steer_[i];
    const Steer next =
        finger == fingers_.rend()
            ? Steer::None
            : SteerTowards(finger->Y, middles[static_cast<std::size_t>(paddle)], from);
    if (next != steer_[i]) {
      if (steer_[i] != Steer::None)
        changes.push_back({PadKey::Release, source, KeyFor(keys, steer_[i])});
      if (next != Steer::None) changes.push_back({PadKey::Press, source, KeyFor(keys, next)});
    } else if (resumed && next != Steer::None) {
      changes.push_back({PadKey::Press, source, KeyFor(keys, next)}); // the game forgot it
    }
    steer_[i] = next;
  }
  return changes;
}

void Fingers::See(bool paused) {
  if (paused_ && !paused) {
    resumed_ = true;
    for (Finger& finger : fingers_)
      finger.Enter = false;
  }
  paused_ = paused;
}

std::vector<Fingers::Finger>::iterator Fingers::Find(FingerId id) {
  return std::find_if(fingers_.begin(), fingers_.end(),
                      [id](const Finger& f) { return f.Id == id; });
}

} // namespace ui
