// The SDL window driven from outside its own loop, for the soak test (tests/soak): the window
// that ui::Run runs, opened without entering the loop for good.
#pragma once

#include <cstdint>

struct GameState;
class Rnd;

namespace sdl {

// Starts SDL and the fonts and shows Form1, once per process. From then on the operations of
// ui/window.h act on this window.
void Open(GameState& game, Rnd& serves);

// Handles the window's events and ticks for `ms` milliseconds, as ui::Run does for good.
void RunFor(std::int64_t ms);

} // namespace sdl
