// The labels' font on SDL2_ttf, found through fontconfig.
#pragma once

#include <SDL2/SDL_ttf.h>

#include <string>

#include "ui/form1.h"

namespace sdl {

// Both labels' faces, after TTF_Init. Each label's font is its own family where fontconfig has
// it; else Terminus' 8 x 16 strike, the nearest fixed-pitch match in size; else any monospace
// face at the font's point size at 96 dpi; bold when the font's weight asks for it.
// Needs nothing of SDL's video, so it may run on a thread of its own while SDL connects to the
// display. `Error` is empty when both opened.
struct LabelFonts {
  TTF_Font* Status = nullptr;
  TTF_Font* Score = nullptr;
  std::string Error;
};
LabelFonts OpenLabelFonts();

} // namespace sdl
