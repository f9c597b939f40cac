// The guest's own paddle (ui/own_paddle.h) against a host of the test's own that moves the same
// paddle from the guest's keys, each way a delay late, and shows it every 10 ms.
#include "ui/own_paddle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using ui::OwnPaddle;
using ui::Picture;

constexpr std::int64_t kStart = 1'000;

Picture Frame(int top, std::string status = "") {
  return {{0, 80, 292, top, 145, 95}, std::move(status), "0 : 0"};
}

// A host and a link `delay` each way: the host's paddle takes the guest's way when it arrives
// and steps on its own ticks, its phase `phase` ms off the guest's; its pictures, each with the
// count of ways it has taken, arrive `delay` later. The host may let a way go unheeded (as when
// its own box is up), taking it all the same: `ignored` such ways sent in a span.
struct Link {
  explicit Link(std::int64_t each) : delay(each) {}

  std::int64_t delay;
  std::int64_t phase = 3;
  std::int64_t ignoredFrom = -1, ignoredUntil = -1;

  struct Way {
    std::int64_t At;
    int Way;
    bool Heeded;
  };
  struct Shown {
    std::int64_t At;
    int Top, Taken;
  };
  OwnPaddle own;
  int hostTop = 80, hostWay = 0, taken = 0, sent = 0;
  std::deque<Way> ways;       // on their way to the host
  std::deque<Shown> pictures; // on their way to the guest
  std::int64_t now = kStart;
  int firstMoveAfter = -1; // ms from the last press to the guest's paddle moving

  void Start() {
    own.Shown(Frame(hostTop), true, now);
    own.Held(0, true, now);
  }

  void Hold(int way) {
    own.Held(way, true, now);
    ++sent;
    ways.push_back({now + delay, way, now < ignoredFrom || now >= ignoredUntil});
  }

  // Runs to `until`, a millisecond at a time.
  void RunTo(std::int64_t until, std::int64_t pressedAt = -1) {
    const int before = Shown();
    for (; now < until; ++now) {
      while (!ways.empty() && ways.front().At <= now) {
        if (ways.front().Heeded) hostWay = ways.front().Way;
        ++taken;
        ways.pop_front();
      }
      if ((now + phase) % ui::kPaddleEvery == 0) {
        hostTop = std::clamp(hostTop + hostWay, 0, ui::kPaddleTopMost);
        pictures.push_back({now + delay, hostTop, taken});
      }
      while (!pictures.empty() && pictures.front().At <= now) {
        own.Shown(Frame(pictures.front().Top), pictures.front().Taken == sent, now);
        pictures.pop_front();
      }
      own.Step(now);
      if (pressedAt >= 0 && firstMoveAfter < 0 && Shown() != before)
        firstMoveAfter = static_cast<int>(now - pressedAt);
    }
  }

  int Shown() const { return own.Showing()->Places[ui::kOwnPaddle]; }
};

// At every delay the guest's paddle answers its key within a tick, goes as the host's goes, and
// ends where the host's ends with no correction beyond a unit or two.
TEST(OwnPaddle, AnswersAtOnceAndAgreesWithTheHostAtEveryDelay) {
  for (const std::int64_t delay : {0, 50, 150}) {
    Link link{delay};
    link.Start();
    link.RunTo(kStart + 500);
    std::vector<int> answers;
    // Held long, a tap, both ways, to the wall and past it, and a tap during another's echo.
    const std::pair<int, std::int64_t> script[] = {{-1, 400}, {0, 600}, {1, 30},  {0, 30},
                                                   {1, 2000}, {0, 700}, {-1, 15}, {0, 5},
                                                   {-1, 120}, {0, 900}};
    for (const auto& [way, held] : script) {
      const std::int64_t at = link.now;
      const int from = link.Shown();
      link.firstMoveAfter = -1;
      link.Hold(way);
      link.RunTo(at + held, way != 0 ? at : -1);
      if (way == 0) continue;
      answers.push_back(link.firstMoveAfter);
      // A unit each step all the way, not the host's late place.
      const int to =
          std::clamp(from + way * static_cast<int>(held / ui::kPaddleEvery), 0, ui::kPaddleTopMost);
      EXPECT_NEAR(link.Shown(), to, 1) << delay << " ms, press " << answers.size() - 1;
    }
    link.RunTo(link.now + 2 * delay + 500);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_GE(answers[i], 0) << delay << " ms, press " << i;
      EXPECT_LE(answers[i], ui::kPaddleEvery) << delay << " ms, press " << i;
    }
    EXPECT_EQ(link.Shown(), link.hostTop) << delay << " ms";
    EXPECT_EQ(link.own.BigCorrections(), 0) << delay << " ms";
    std::printf("%4lld ms each way: %d corrections of a unit or two\n",
                static_cast<long long>(delay), link.own.Corrections());
  }
}

// The host truly differs: a press it took but did not heed. Once the guest has let go and the
// host has taken that, the guest takes the host's place; while it holds the key it shows its own.
TEST(OwnPaddle, TakesTheHostsPlaceWhereTheHostTrulyDiffers) {
  Link link{150};
  link.Start();
  link.RunTo(kStart + 500);
  link.ignoredFrom = link.now;
  link.ignoredUntil = link.now + 1;
  link.Hold(1);
  link.RunTo(link.now + 500);
  const int held = link.Shown();
  EXPECT_NEAR(held, 80 + 50, 1);
  EXPECT_EQ(link.hostTop, 80);
  link.Hold(0);
  link.RunTo(link.now + 2 * link.delay - 1);
  EXPECT_EQ(link.Shown(), held) << "taken before the host had the release";
  link.RunTo(link.now + 1'000);
  EXPECT_EQ(link.Shown(), 80);
  EXPECT_EQ(link.own.BigCorrections(), 1);
}

// A goal pause stops the paddle and shows the host's place; a kick-off takes the host's place
// at once; a guest the host does not hear (its link lost) does not move.
TEST(OwnPaddle, PausesKickOffsAndALostLink) {
  OwnPaddle own;
  own.Shown(Frame(80), true, kStart);
  own.Held(1, true, kStart);
  ASSERT_TRUE(own.NextStep());
  EXPECT_LE(*own.NextStep(), kStart + ui::kPaddleEvery);
  own.Step(*own.NextStep());
  EXPECT_EQ(own.Showing()->Places[ui::kOwnPaddle], 81);
  own.Shown(Frame(75, "Left Player makes a goal! Press ENTER."), false, kStart + 20);
  EXPECT_EQ(own.Showing()->Places[ui::kOwnPaddle], 75);
  EXPECT_EQ(own.NextStep(), std::nullopt);
  own.Shown(Frame(80), false, kStart + 30); // the kick-off, the key still held: it moves again
  EXPECT_EQ(own.Showing()->Places[ui::kOwnPaddle], 80);
  ASSERT_TRUE(own.NextStep());
  own.Held(1, false, kStart + 31);
  EXPECT_EQ(own.NextStep(), std::nullopt);

  OwnPaddle low;
  low.Shown(Frame(ui::kPaddleTopMost), true, kStart);
  low.Held(1, true, kStart + 1);
  EXPECT_EQ(low.NextStep(), std::nullopt) << "at the wall";
}

} // namespace
