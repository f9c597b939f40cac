// Replays a run of the page, event by event, on the headless window, and prints where the ball is
// after every tick: the page's tests hold the page's own record against it.
//
// Standard input, a line an event: "down CODE", "up CODE" or "tick TIMER" (0 PaddleMove,
// 1 BallMove). Standard output, a line a tick: the ball's Left and Top, to the float's last
// digit.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "ui/headless/headless.h"

int main() {
  headless::HeadlessWindow window;
  std::string kind;
  int value = 0;
  while (std::cin >> kind >> value && !window.Ended()) {
    if (kind == "down") {
      window.Press(static_cast<std::uint16_t>(value));
    } else if (kind == "up") {
      window.Release(static_cast<std::uint16_t>(value));
    } else if (kind == "tick") {
      window.Tick(value == 0 ? ui::TimerId::PaddleMove : ui::TimerId::BallMove);
      const ui::Shape& ball = window.Form().Ball;
      std::printf("%.9g %.9g\n", static_cast<double>(ball.Left), static_cast<double>(ball.Top));
    } else {
      std::fprintf(stderr, "replay: no such event: %s\n", kind.c_str());
      return 2;
    }
  }
  return 0;
}
