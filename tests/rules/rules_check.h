// The game's rules checked against arbitrary play: events of every kind a window can deliver, in
// any order, applied to the headless window, with every rule checked after every event.
//
// Shared by the property test (random events from a seed) and the fuzz target (events decoded
// from the fuzzer's bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/form1.h"
#include "ui/headless/headless.h"

namespace rules {

struct Event {
  enum class Kind : std::uint8_t { Advance, Stall, Press, Release, Repeat };
  Kind What = Kind::Advance;
  std::uint16_t Code = 0; // the key of Press, Release and Repeat
  int Amount = 0;         // milliseconds of Advance and Stall; presses of Repeat
};

std::string Describe(const Event& event);

// Random events: the game's own keys far likelier than any other code, Enter released at any
// moment, auto-repeat bursts, clock steps from one millisecond to a long stall. The same seed
// gives the same events on every platform.
class RandomEvents {
public:
  explicit RandomEvents(std::uint64_t seed) : bits_(seed) {}
  Event Next();

private:
  std::uint64_t Below(std::uint64_t n) { return bits_() % n; }
  std::uint16_t AnyKey();
  std::mt19937_64 bits_;
};

// Events from raw bytes, three bytes an event; a trailing part of an event is ignored.
std::vector<Event> DecodeEvents(const std::uint8_t* data, std::size_t size);

// One run of the program on the headless window, from its start to the end of the match.
class RulesCheck {
public:
  RulesCheck();

  // Applies `event`, then checks every rule. Returns the first rule broken, if any.
  std::optional<std::string> Apply(const Event& event);

  // The program has ended (after the Enter that followed a ninth goal); events are pointless.
  bool Ended() const { return window_.Ended(); }
  int Goals() const { return goals_[0] + goals_[1]; }

private:
  std::optional<std::string> Check(const Event& event);
  std::optional<std::string> CheckEnd(bool enterReleased) const;
  std::optional<std::string> CheckWindows(bool enterReleased);
  std::optional<std::string> CheckGoals();
  std::optional<std::string> CheckPlayOrPause();
  static std::optional<std::string> CheckControls(const ui::Form1& form);
  bool MatchWon() const { return goals_[0] == kWinningGoals || goals_[1] == kWinningGoals; }

  headless::HeadlessWindow window_;
  // What the rules say the run must look like, kept beside the window's own state.
  std::array<int, 2> goals_{0, 0};
  bool pending_ = false;
  int kickOffs_ = 1;
  std::string score_; // the score shown since the last kick-off
  ui::Form1 pausedAt_ = ui::Layout(); // the controls when the goal pause began
};

} // namespace rules
