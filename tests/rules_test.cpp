// Random play against the game's rules, checked after every event (tests/rules). A budget of
// events spread over fixed seeds, each seed a sequence of whole runs of the program.
//
// BOPPLE_RULES_SEED=N replays seed N alone, as a failure says; BOPPLE_RULES_EVENTS=N sets the
// budget (at least a million by default).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "tests/rules/rules_check.h"

namespace {

constexpr long kEventsPerSeed = 20'000;
constexpr long kDefaultBudget = 1'200'000;

std::optional<long> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  return std::strtol(text, nullptr, 10);
}

} // namespace

TEST(Rules, HoldUnderRandomPlay) {
  const std::optional<long> only = EnvNumber("BOPPLE_RULES_SEED");
  const long budget = EnvNumber("BOPPLE_RULES_EVENTS").value_or(kDefaultBudget);
  const long first = only.value_or(1);
  const long last = only ? *only : first + (budget + kEventsPerSeed - 1) / kEventsPerSeed - 1;

  long events = 0, runs = 0, goals = 0, ended = 0;
  for (long seed = first; seed <= last; ++seed) {
    rules::RandomEvents source(static_cast<std::uint64_t>(seed));
    std::unique_ptr<rules::RulesCheck> run;
    std::deque<std::string> recent; // what led up to a failure
    for (long i = 0; i < kEventsPerSeed; ++i) {
      if (!run || run->Ended()) {
        if (run) {
          goals += run->Goals();
          ended += 1;
        }
        run.reset(); // one headless window at a time
        run = std::make_unique<rules::RulesCheck>();
        ++runs;
      }
      const rules::Event event = source.Next();
      recent.push_back(rules::Describe(event));
      if (recent.size() > 12) recent.pop_front();
      if (auto broken = run->Apply(event)) {
        std::string trail;
        for (const std::string& line : recent)
          trail += "\n  " + line;
        FAIL() << "seed " << seed << ", event " << i << ": " << *broken << "\nthe last events:"
               << trail << "\nreplay with BOPPLE_RULES_SEED=" << seed;
      }
      ++events;
    }
    goals += run->Goals();
  }
  std::printf("%ld events, seeds %ld to %ld: %ld runs, %ld played to the winner, %ld goals\n",
              events, first, last, runs, ended, goals);
  // Random play must reach the ends of matches, or the rules about the end go unchecked.
  EXPECT_GT(ended, 0);
}
