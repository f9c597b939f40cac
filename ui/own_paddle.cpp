#include "ui/own_paddle.h"

#include <algorithm>
#include <cstdlib>

#include "ui/timers.h"

namespace ui {

bool OwnPaddle::Moves() const {
  if (!heard_ || !Playing() || way_ == 0) return false;
  return way_ < 0 ? top_ > 0 : top_ < kPaddleTopMost;
}

void OwnPaddle::Take(int top) {
  if (top == top_) return;
  ++corrections_;
  if (std::abs(top - top_) > kFewUnits) ++big_;
  top_ = top;
}

void OwnPaddle::Shown(const Picture& picture, bool current, std::int64_t now) {
  const bool wasPlaying = Playing();
  const int top = picture.Places[kOwnPaddle];
  host_ = picture;
  if (!Playing()) { // a pause: the host's paddles stand still
    top_ = top;
    next_.reset();
    return;
  }
  if (!wasPlaying) { // play starts (a kick-off): the host's place, and the steps' phase
    top_ = top;
    phase_ = now;
    next_.reset();
  } else if (way_ == 0 && current) {
    Take(top);
  }
  if (Moves() && !next_) next_ = NextInPhase(phase_, kPaddleEvery, now);
}

void OwnPaddle::Held(int way, bool heard, std::int64_t now) {
  if (way == way_ && heard == heard_) return;
  way_ = way;
  heard_ = heard;
  next_.reset();
  if (Moves()) next_ = NextInPhase(phase_, kPaddleEvery, now);
}

bool OwnPaddle::Step(std::int64_t now) {
  if (!next_ || now < *next_) return false;
  // A late step is taken once, and the phase kept, as the host's timer does.
  next_ = NextInPhase(phase_, kPaddleEvery, now);
  top_ = std::clamp(top_ + way_, 0, kPaddleTopMost);
  if (!Moves()) next_.reset();
  return true;
}

std::optional<std::int64_t> OwnPaddle::NextStep() const { return next_; }

std::optional<Picture> OwnPaddle::Showing() const {
  if (!host_) return std::nullopt;
  Picture shown = *host_;
  shown.Places[kOwnPaddle] = top_;
  return shown;
}

} // namespace ui
