#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "game/game.h"
#include "game/rnd.h"
#include "ui/headless/headless.h"
#include "ui/held_keys.h"
#include "ui/opponent.h"
#include "ui/raster.h"

namespace ui {
// For readable failures.
void PrintTo(const OpponentKey& key, std::ostream* out) {
  *out << (key.Press ? "press " : "release ") << key.Key;
}
} // namespace ui

using headless::HeadlessWindow;
using ui::Level;
using ui::Opponent;

namespace {

// Who plays a side: the computer at a level, or nobody at all (a paddle that never moves).
struct Player {
  bool Computer;
  Level Skill;
};
constexpr Player kStill{false, Level::Normal};
constexpr Player Computer(Level level) { return {true, level}; }

// The computer's keys go through HeldKeys as a pad's do, each side as a source of its own.
constexpr ui::KeySource kSources[] = {ui::KeySource::FirstPad, ui::KeySource::SecondPad};

constexpr float kPaddleTravel = 160; // a paddle's top runs from 0 to this
constexpr float kKickOffTop = 80;    // both paddles' tops at a kick-off
constexpr float kFarAway = 50;       // a paddle that had this far to go had a far ball

// A ball come to a paddle's line, as the referee saw it. The referee reads the game's state,
// which the players never do.
struct Arrival {
  int Side;
  bool Reachable; // a paddle leaving at full speed when the ball left could be in its way
  bool Returned;
  bool Served; // the flight began at a kick-off, not off the other paddle
  bool Fast;   // straight across, off the middle of the other paddle
  bool Far;    // the paddle had kFarAway or more to go when the ball left
};

struct Match {
  int Winner = -1; // -1: not over within the time allowed
  int Serves = 0;
  std::int64_t PlayMs = 0; // kick-off to goal, every serve's added up
  std::int64_t LongestRallyMs = 0;
  std::vector<Arrival> Arrivals;
};

std::uint64_t SeedFor(std::uint64_t match, int side) {
  return Opponent::kStartSeed ^ (match * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(side));
}

// Watches the ball on every ball tick: where each flight began, and how it ended at a line.
class Referee {
public:
  void KickOff(std::int64_t now, const GameState& game) {
    leftAt_ = now;
    kickOffAt_ = now;
    leaveTop_ = {kKickOffTop, kKickOffTop};
    stepX_ = game.StepX;
    stepY_ = game.StepY;
    served_ = true;
  }

  void BallTicked(std::int64_t now, const GameState& game, const ui::Form1& form, Match& match) {
    if (game.GoalPending) {
      const int side = form.Ball.Left < ui::kFieldWidth / 2 ? 0 : 1;
      Arrival* last = match.Arrivals.empty() ? nullptr : &match.Arrivals.back();
      if (last && last->Side == side && last->Returned &&
          lastArrivalAt_ == now - form.BallMove.Interval) {
        last->Returned = false; // met again a tick after its return, and lost
      } else {
        match.Arrivals.push_back(ArrivalAt(now, side, form, false));
      }
      const std::int64_t rally = now - kickOffAt_;
      match.PlayMs += rally;
      match.LongestRallyMs = std::max(match.LongestRallyMs, rally);
    } else if ((game.StepX > 0) != (stepX_ > 0)) {
      const int side = stepX_ > 0 ? 1 : 0;
      match.Arrivals.push_back(ArrivalAt(now, side, form, true));
      lastArrivalAt_ = now;
      leftAt_ = now;
      leaveTop_ = {form.Paddle[0].Top, form.Paddle[1].Top};
      served_ = false;
    }
    stepX_ = game.StepX;
    stepY_ = game.StepY;
  }

private:
  Arrival ArrivalAt(std::int64_t now, int side, const ui::Form1& form, bool returned) const {
    const float reach =
        static_cast<float>((now - leftAt_) / form.PaddleMove.Interval); // a unit each tick
    const float from = leaveTop_[static_cast<std::size_t>(side)];
    const float lowest = std::max(0.0f, from - reach),
                highest = std::min(kPaddleTravel, from + reach);
    const float ballTop = form.Ball.Top;
    // the paddle tops that are in its way
    const float wayFrom = ballTop - form.Paddle[0].Height, wayTo = ballTop + form.Ball.Height;
    const bool reachable = lowest <= wayTo && highest >= wayFrom;
    const float way = std::max({0.0f, std::clamp(wayFrom, 0.0f, kPaddleTravel) - from,
                                from - std::clamp(wayTo, 0.0f, kPaddleTravel)});
    const bool fast = !served_ && stepY_ == 0;
    return {side, reachable, returned, served_, fast, way >= kFarAway};
  }

  std::int64_t kickOffAt_ = 0, leftAt_ = 0, lastArrivalAt_ = -1;
  std::array<float, 2> leaveTop_{kKickOffTop, kKickOffTop};
  double stepX_ = 0, stepY_ = 0;
  bool served_ = true;
};

using Computers = std::array<std::optional<Opponent>, 2>;

// What a test may watch of a match besides the referee's figures.
struct Watch {
  std::function<void(int side, std::int64_t now, const ui::OpponentKey& key)> Key;
  std::function<void(HeadlessWindow& window, const Computers& computers)> Goal; // before Enter
  std::function<void(const GameState& game)> KickOff;
  std::function<void(int side, std::int64_t now)> Return; // a paddle sent the ball to `side`
};

// A whole match on the headless window, each computer shown the picture after every tick, the
// next kick-off's Enter at once after each goal. Stops when the match is over or after `limitMs`
// of play.
Match PlayMatch(Player left, Player right, std::uint64_t seed, std::int64_t limitMs,
                const Watch& watch = {}) {
  Match match;
  HeadlessWindow window;
  if (watch.KickOff) watch.KickOff(window.Game());
  ui::HeldKeys held;
  Computers computers;
  const Player players[] = {left, right};
  for (int side : {0, 1}) {
    if (players[side].Computer)
      computers[static_cast<std::size_t>(side)].emplace(side, players[side].Skill,
                                                        SeedFor(seed, side));
  }
  Referee referee;
  referee.KickOff(window.Now(), window.Game());
  match.Serves = 1;
  double lastStepX = window.Game().StepX;
  window.OnTick([&](ui::TimerId timer) {
    if (timer == ui::TimerId::BallMove) {
      referee.BallTicked(window.Now(), window.Game(), window.Form(), match);
      const double stepX = window.Game().StepX;
      if (!window.Game().GoalPending && (stepX > 0) != (lastStepX > 0) && watch.Return)
        watch.Return(stepX > 0 ? 1 : 0, window.Now());
      lastStepX = stepX;
    }
    const ui::Picture picture = ui::PictureOf(window.Form());
    for (int side : {0, 1}) {
      auto& computer = computers[static_cast<std::size_t>(side)];
      if (!computer) continue;
      const ui::KeySource source = kSources[side];
      for (const ui::OpponentKey& key : computer->Look(window.Now(), picture)) {
        if (watch.Key) watch.Key(side, window.Now(), key);
        if (key.Press) {
          held.Press(source, key.Key);
          window.Press(key.Key);
        } else if (held.Release(source, key.Key)) {
          window.Release(key.Key);
        }
      }
    }
  });
  std::int64_t kickOffAt = window.Now();
  while (!window.Ended()) {
    const std::int64_t rally = window.Now() - kickOffAt;
    if (match.PlayMs + rally >= limitMs) { // a rally that goes on and on counts to here
      match.PlayMs += rally;
      match.LongestRallyMs = std::max(match.LongestRallyMs, rally);
      break;
    }
    window.Advance(100);
    if (!window.Game().GoalPending) continue;
    if (watch.Goal) watch.Goal(window, computers);
    window.Press(Key::Enter);
    window.Release(Key::Enter);
    if (window.Ended()) {
      match.Winner = window.Game().Goals[0] == kWinningGoals ? 0 : 1;
    } else {
      referee.KickOff(window.Now(), window.Game());
      kickOffAt = window.Now();
      lastStepX = window.Game().StepX;
      ++match.Serves;
      if (watch.KickOff) watch.KickOff(window.Game());
    }
  }
  return match;
}

// What one pairing did over its matches, for the side under test.
struct Figures {
  int Matches = 0, Serves = 0, Wins = 0, Unfinished = 0;
  int Reachable = 0, Returned = 0, Missed = 0;
  int FarOrFast = 0, MissedFarOrFast = 0; // the reachable balls that were far or fast
  int Winners = 0; // of the tested side's returns, those the other side could not send back
  std::int64_t LongestRallyMs = 0, LongestMatchMs = 0, PlayMs = 0;
  double Rate() const { return Reachable ? static_cast<double>(Returned) / Reachable : 0; }
  // The share missed of the far or fast balls, and of the others.
  double FarOrFastMisses() const { return Share(MissedFarOrFast, FarOrFast); }
  double OtherMisses() const { return Share(Missed - MissedFarOrFast, Reachable - FarOrFast); }
  static double Share(int part, int whole) { return whole ? static_cast<double>(part) / whole : 0; }
  double WinnerRate() const { return Returned ? static_cast<double>(Winners) / Returned : 0; }
};

struct Pairing {
  const char* Name;
  Player Tested, Other;
  int MinMatches;
  double LowestRate, HighestRate; // of the tested side's reachable balls returned
  int MinWinsPer100;              // of the tested side
  double LeastWinners;            // of its returns, the share the other side can not send back
  std::int64_t LongestRallyMs;    // no rally longer
  std::int64_t LongestMatchMs;    // every match over within this much play
  bool MissesMostlyFarOrFast;
};

constexpr std::int64_t kMinute = 60 * 1000;
constexpr int kMinServes = 1000;
constexpr int kManyMisses = 20; // enough to tell which balls are missed more often
constexpr std::int64_t kMaxPlayMs = 40 * 60 * kMinute; // twice what the longest pairing plays

Figures Measure(const Pairing& pairing) {
  Figures figures;
  for (std::uint64_t seed = 1;
       (figures.Serves < kMinServes || figures.Matches < pairing.MinMatches) &&
       figures.PlayMs < kMaxPlayMs; // matches that never end stop here, short of the serves

       ++seed) {
    const int tested = static_cast<int>(seed % 2); // each side in turn
    const Player left = tested == 0 ? pairing.Tested : pairing.Other;
    const Player right = tested == 0 ? pairing.Other : pairing.Tested;
    const Match match = PlayMatch(left, right, seed, pairing.LongestMatchMs + kMinute);
    ++figures.Matches;
    figures.Serves += match.Serves;
    figures.Wins += match.Winner == tested ? 1 : 0;
    figures.Unfinished += match.Winner < 0 ? 1 : 0;
    figures.LongestRallyMs = std::max(figures.LongestRallyMs, match.LongestRallyMs);
    figures.LongestMatchMs = std::max(figures.LongestMatchMs, match.PlayMs);
    figures.PlayMs += match.PlayMs;
    for (const Arrival& arrival : match.Arrivals) {
      if (arrival.Side != tested) {
        figures.Winners += arrival.Served || arrival.Returned ? 0 : 1;
        continue;
      }
      if (!arrival.Reachable) continue;
      ++figures.Reachable;
      figures.FarOrFast += arrival.Far || arrival.Fast ? 1 : 0;
      figures.Returned += arrival.Returned ? 1 : 0;
      if (!arrival.Returned) {
        ++figures.Missed;
        figures.MissedFarOrFast += arrival.Far || arrival.Fast ? 1 : 0;
      }
    }
  }
  return figures;
}

} // namespace

// The levels, each by what it does in whole matches over fixed seeds, 1,000 serves or more a
// pairing, each side played in turn.
TEST(Opponent, LevelsInTheHeadlessGame) {
  constexpr Player kEasy = Computer(Level::Easy), kNormal = Computer(Level::Normal),
                   kHard = Computer(Level::Hard);
  constexpr std::int64_t kNoLimit = 60 * kMinute;
  const Pairing pairings[] = {
      // name, tested, other, least matches, lowest and highest return rate, least wins in 100,
      // least winners, longest rally, longest match, misses mostly far or fast
      {"easy against normal", kEasy, kNormal, 0, 0.40, 0.60, 0, 0, kNoLimit, kNoLimit, false},
      {"normal against normal", kNormal, kNormal, 0, 0.75, 0.90, 0, 0, 2 * kMinute, kNoLimit,
       false},
      {"hard against normal", kHard, kNormal, 0, 0.97, 0.9999, 0, 0, kNoLimit, kNoLimit, true},
      {"easy against easy", kEasy, kEasy, 0, 0, 1, 0, 0, 2 * kMinute, kNoLimit, false},
      {"hard against hard", kHard, kHard, 0, 0, 1, 0, 0, kNoLimit, 30 * kMinute, false},
      {"hard against easy", kHard, kEasy, 100, 0, 1, 95, 0, kNoLimit, kNoLimit, false},
      {"normal against a still paddle", kNormal, kStill, 0, 0, 1, 100, 0, kNoLimit, kNoLimit,
       false},
      {"hard against a still paddle", kHard, kStill, 0, 0, 1, 100, 0.75, kNoLimit, kNoLimit, false},
  };
  std::printf("%-30s %7s %6s %6s %9s %7s %7s %7s %11s %11s %s\n", "pairing (tested side first)",
              "matches", "serves", "play h", "reachable", "return", "wins", "winners",
              "rally max s", "match max s", "missed: far or fast, other");
  for (const Pairing& pairing : pairings) {
    SCOPED_TRACE(pairing.Name);
    const Figures f = Measure(pairing);
    std::printf("%-30s %7d %6d %6.1f %9d %6.1f%% %3d/%-3d %6.1f%% %11.1f %11.1f %d of %d, %.1f%% / "
                "%.1f%%\n",
                pairing.Name, f.Matches, f.Serves, static_cast<double>(f.PlayMs) / (60 * kMinute),
                f.Reachable, 100 * f.Rate(), f.Wins, f.Matches, 100 * f.WinnerRate(),
                static_cast<double>(f.LongestRallyMs) / 1000,
                static_cast<double>(f.LongestMatchMs) / 1000, f.MissedFarOrFast, f.Missed,
                100 * f.FarOrFastMisses(), 100 * f.OtherMisses());
    std::fflush(stdout);
    EXPECT_GE(f.Serves, kMinServes);
    EXPECT_GE(f.Rate(), pairing.LowestRate);
    EXPECT_LE(f.Rate(), pairing.HighestRate);
    EXPECT_GE(f.Wins * 100, pairing.MinWinsPer100 * f.Matches);
    EXPECT_GE(f.WinnerRate(), pairing.LeastWinners); // it aims away from the other paddle
    EXPECT_LE(f.LongestRallyMs, pairing.LongestRallyMs);
    EXPECT_EQ(f.Unfinished, 0);
    EXPECT_LE(f.LongestMatchMs, pairing.LongestMatchMs);
    if (f.Missed >= kManyMisses) { // misses come more often on far and fast balls than on others
      EXPECT_GT(f.FarOrFastMisses(), f.OtherMisses());
    }
    if (pairing.MissesMostlyFarOrFast) {
      EXPECT_GT(f.Missed, 0);
      EXPECT_GT(2 * f.MissedFarOrFast, f.Missed);
    }
  }
}

// Each side's computer holds only its own paddle's keys, one at a time, releases only what it
// holds, and lets go at every goal, so that the pause wakes nothing and its next press counts.
TEST(Opponent, ItsOwnKeysOneAtATime) {
  struct Case {
    int Side;
    Level Skill;
    std::uint16_t Up, Down;
  };
  const Case cases[] = {
      {0, Level::Easy, Key::W, Key::S},       {0, Level::Normal, Key::W, Key::S},
      {0, Level::Hard, Key::W, Key::S},       {1, Level::Easy, Key::Up, Key::Down},
      {1, Level::Normal, Key::Up, Key::Down}, {1, Level::Hard, Key::Up, Key::Down},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "side " << c.Side << ", level " << static_cast<int>(c.Skill));
    const Player tested = Computer(c.Skill), other = Computer(Level::Normal);
    std::optional<std::uint16_t> held;
    int presses = 0, goals = 0, moved = 0; // moved: rallies in which it pressed a key
    Watch watch;
    watch.Key = [&](int side, std::int64_t, const ui::OpponentKey& key) {
      if (side != c.Side) return;
      EXPECT_TRUE(key.Key == c.Up || key.Key == c.Down) << key.Key;
      if (key.Press) {
        EXPECT_EQ(held, std::nullopt) << "pressed " << key.Key << " while holding " << *held;
        held = key.Key;
        ++presses;
      } else {
        EXPECT_EQ(held, key.Key) << "released a key it did not hold";
        held.reset();
      }
    };
    watch.Goal = [&](HeadlessWindow& window, const Computers& computers) {
      ++goals;
      moved += presses > 0 ? 1 : 0;
      presses = 0;
      EXPECT_EQ(held, std::nullopt) << "still holds a key at a goal";
      EXPECT_EQ(computers[static_cast<std::size_t>(c.Side)]->Held(), ui::Steer::None);
      const int ticks = window.Ticks();
      window.Advance(2000);
      EXPECT_EQ(window.Ticks(), ticks) << "the goal pause woke the window";
    };
    PlayMatch(c.Side == 0 ? tested : other, c.Side == 0 ? other : tested, 7, 60 * kMinute, watch);
    EXPECT_GE(goals, kWinningGoals);
    EXPECT_GT(2 * moved, goals); // it plays, in most rallies
  }
}

// It reacts as a person does: never at once, and the better the level, the sooner. Measured from
// a return to the first press of a computer that held nothing when the ball turned towards it.
TEST(Opponent, ReactsAfterAHumanDelay) {
  constexpr std::int64_t kQuickest = 200; // ms: a person needs this long at the very least
  const Level levels[] = {Level::Easy, Level::Normal, Level::Hard};
  std::vector<double> means;
  for (Level level : levels) {
    SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
    std::vector<std::int64_t> delays;
    std::optional<std::int64_t> turnedAt;
    bool holding = false;
    Watch watch;
    watch.Return = [&](int side, std::int64_t now) {
      turnedAt.reset();
      if (side == 1 && !holding) turnedAt = now;
    };
    watch.Key = [&](int side, std::int64_t now, const ui::OpponentKey& key) {
      if (side != 1) return;
      holding = key.Press;
      // (a press on the return's own tick was meant before the ball turned: it is not counted)
      if (key.Press && turnedAt && now > *turnedAt) delays.push_back(now - *turnedAt);
      turnedAt.reset();
    };
    watch.Goal = [&](HeadlessWindow&, const Computers&) { turnedAt.reset(); };
    for (std::uint64_t seed = 1; seed <= 8; ++seed)
      PlayMatch(Computer(Level::Normal), Computer(level), seed, 60 * kMinute, watch);
    ASSERT_GE(delays.size(), 50u);
    std::sort(delays.begin(), delays.end());
    EXPECT_GE(delays.front(), kQuickest);
    double sum = 0;
    for (std::int64_t delay : delays)
      sum += static_cast<double>(delay);
    means.push_back(sum / static_cast<double>(delays.size()));
    std::printf("level %d: %zu reactions, quickest %lld ms, mean %.0f ms\n",
                static_cast<int>(level), delays.size(), static_cast<long long>(delays.front()),
                means.back());
  }
  EXPECT_GT(means[0], means[1]);
  EXPECT_GT(means[1], means[2]);
}

// The computer's numbers are its own: the game serves in its own order, and a match replays key
// for key from the same seeds, and goes otherwise from others.
TEST(Opponent, ReplaysAndLeavesTheServesAlone) {
  struct Run {
    std::vector<std::pair<std::int64_t, ui::OpponentKey>> Keys;
    std::vector<double> Serves;
  };
  const auto play = [](std::uint64_t seed) {
    Run run;
    Watch watch;
    watch.Key = [&](int, std::int64_t now, const ui::OpponentKey& key) {
      run.Keys.emplace_back(now, key);
    };
    watch.KickOff = [&](const GameState& game) { run.Serves.push_back(game.StepX); };
    PlayMatch(Computer(Level::Normal), Computer(Level::Hard), seed, 60 * kMinute, watch);
    return run;
  };
  const Run first = play(3), again = play(3), other = play(4);
  EXPECT_EQ(first.Keys, again.Keys);
  EXPECT_EQ(first.Serves, again.Serves);
  EXPECT_NE(first.Keys, other.Keys);

  for (const Run* run : {&first, &other}) {
    std::vector<double> expected;
    Rnd fresh; // the game's generator, from its own start
    for (std::size_t i = 0; i < run->Serves.size(); ++i)
      expected.push_back(fresh.Next() < 0.5f ? -1.0 : 1.0);
    EXPECT_EQ(run->Serves, expected);
  }
}
