// The soak driver: the real SDL window unloaded and shown again and again, as each goal's Enter
// does, without playing the goals. Between cycles the window runs its own loop for a while, so
// keys typed at it (by tests/soak/soak_test.py) are handled as in a game.
//
// Usage: bopple_soak [CYCLES]. Prints, after the tenth and the last cycle, the resident memory
// and the open file descriptors, one line:
//   cycles N rss_kb TENTH LAST fds TENTH LAST
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/game.h"
#include "ui/sdl/sdl_window.h"
#include "ui/window.h"

namespace {

struct Usage {
  long ResidentKb = 0;
  long Descriptors = 0;
};

Usage Measure() {
  Usage usage;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) usage.ResidentKb = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
    ++usage.Descriptors;
  return usage;
}

} // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
  GameState game;
  Rnd serves;
  sdl::Open(game, serves);
  Usage tenth;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    ui::Unload();
    ui::Show();
    sdl::RunFor(5 + cycle % 4 * 5); // 5 to 20 ms: some paddle ticks, no ball tick
    if (cycle == 10) tenth = Measure();
  }
  const Usage last = Measure();
  std::printf("cycles %d rss_kb %ld %ld fds %ld %ld\n", cycles, tenth.ResidentKb, last.ResidentKb,
              tenth.Descriptors, last.Descriptors);
  return EXIT_SUCCESS;
}
