// Replays a run of the page on the headless window, through the same timer schedule: the page's
// keys at the page's times, and its timeout's wake-ups, at each of which the schedule delivers
// what is due. Prints every tick the schedule delivered and where the ball went; the page's
// tests hold the page's own record of its ticks against it, so that a tick the rule would not
// have delivered, or one missing, shows.
//
// Standard input, a line an event, times in the page's milliseconds: "start TIME" first (the
// kick-off), then "down CODE TIME", "up CODE TIME" or "wake TIME". Standard output, a line a
// tick: the timer (0 PaddleMove, 1 BallMove) and the ball's Left and Top, to the float's last
// digit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ui/headless/headless.h"

int main() {
  std::string kind;
  std::int64_t start = 0;
  if (!(std::cin >> kind >> start) || kind != "start") {
    std::fprintf(stderr, "replay: the record does not begin with its start\n");
    return 2;
  }
  headless::HeadlessWindow window;
  window.OnTick([&window](ui::TimerId timer) {
    const ui::Shape& ball = window.Form().Ball;
    std::printf("%d %.9g %.9g\n", static_cast<int>(timer), static_cast<double>(ball.Left),
                static_cast<double>(ball.Top));
  });
  // The clock to the page's `time`, with nothing delivered on the way.
  const auto catchUp = [&](std::int64_t time) {
    if (time - start < window.Now()) {
      std::fprintf(stderr, "replay: the page's clock went back\n");
      std::exit(2);
    }
    window.Lag(time - start - window.Now());
  };
  std::int64_t code = 0;
  std::int64_t time = 0;
  while (std::cin >> kind && !window.Ended()) {
    if (kind == "wake" && std::cin >> time) {
      catchUp(time);
      window.Stall(0); // each timer that is due ticks once
    } else if ((kind == "down" || kind == "up") && std::cin >> code >> time) {
      catchUp(time);
      if (kind == "down") {
        window.Press(static_cast<std::uint16_t>(code));
      } else {
        window.Release(static_cast<std::uint16_t>(code));
      }
    } else {
      std::fprintf(stderr, "replay: no such event: %s\n", kind.c_str());
      return 2;
    }
  }
  return 0;
}
