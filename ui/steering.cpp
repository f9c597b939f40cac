#include "ui/steering.h"

namespace ui {

Steer SteerTowards(float finger, float middle, Steer held) {
  // Moving: keep going until the middle is at the finger or past it.
  if (held == Steer::Up && middle > finger) return Steer::Up;
  if (held == Steer::Down && middle < finger) return Steer::Down;
  // At rest, or just arrived: move only for a finger clearly away.
  if (middle - finger > kSteerDeadband) return Steer::Up;
  if (finger - middle > kSteerDeadband) return Steer::Down;
  return Steer::None;
}

} // namespace ui
