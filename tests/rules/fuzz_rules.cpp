// The rules check driven by libFuzzer: each input is a run of the program, three bytes an event
// (tests/rules). A broken rule aborts with the rule and the events so far on standard error.
#include <cstdio>
#include <cstdlib>

#include "tests/rules/rules_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rules::RulesCheck run;
  const std::vector<rules::Event> events = rules::DecodeEvents(data, size);
  for (std::size_t i = 0; i < events.size() && !run.Ended(); ++i) {
    if (auto broken = run.Apply(events[i])) {
      std::fprintf(stderr, "event %zu (%s): %s\n", i, rules::Describe(events[i]).c_str(),
                   broken->c_str());
      std::abort();
    }
  }
  return 0;
}
