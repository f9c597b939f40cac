// The labels' font on SDL2_ttf, found through fontconfig.
#pragma once

#include <SDL2/SDL_ttf.h>

#include <string>
#include <string_view>
#include <vector>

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

// The width of `text` in `font`, in pixels: the measure that ui::WrapAtSpaces takes.
int TextWidth(TTF_Font* font, std::string_view text);

// `lines` one below the other, TTF_FontHeight apart, each centred on `width` or from the left
// edge, on a transparent width x height surface that clips what falls outside it. Null, with
// SDL's error set, when SDL cannot.
SDL_Surface* RenderLines(TTF_Font* font, const std::vector<std::string>& lines, SDL_Color colour,
                         int width, int height, bool centred);

} // namespace sdl
