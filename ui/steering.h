// Steering a paddle by touch: a finger held at a height, and the key the page holds for it.
//
// The paddle then moves by the same PaddleTick as from the keyboard, at the keys' speed and
// within their limits; the page only chooses which key is held.
#pragma once

namespace ui {

enum class Steer { None, Up, Down };

// The key to hold for a paddle whose middle is at `middle`, towards a finger at `finger` (both
// in field units, y downwards), while `held` is held now. A held key is kept until the middle
// reaches the finger; from rest the finger must be more than kSteerDeadband away, so that the
// step that lands past the finger is not answered by a step back.
Steer SteerTowards(float finger, float middle, Steer held);

// Wider than a paddle's one-unit step, so a paddle that stops never turns back at once.
inline constexpr float kSteerDeadband = 2;

} // namespace ui
