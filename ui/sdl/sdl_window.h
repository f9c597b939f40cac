// The SDL window driven from outside its own loop, for the soak and pad tests (tests/soak,
// tests/pads): the window that ui::Run runs, opened without entering the loop for good.
#pragma once

#include <cstdint>

#include "ui/options.h"

struct GameState;
class Rnd;
namespace ui {
struct Form1;
}

namespace sdl {

// Starts SDL and the fonts and shows Form1, once per process, with the computer where `options`
// seat it, hosting or joining a match over the network as `link` says. From then on the
// operations of ui/window.h act on this window.
void Open(GameState& game, Rnd& serves, const ui::Options& options = {},
          const ui::Network& link = {});

// Handles the window's events and ticks for `ms` milliseconds, as ui::Run does for good.
void RunFor(std::int64_t ms);

// The loaded window's controls; null between an unload and the next show.
const ui::Form1* Shown();

// Whether the game's own winner's box is up (shown while a pad is connected).
bool BoxUp();

// How many times the pads have been read.
int PadPolls();

} // namespace sdl
