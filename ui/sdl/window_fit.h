#pragma once

// A window whose field is drawn at the largest whole number of device pixels a unit that its
// output's scale holds (ui::FitToScale), and which takes the size that its field fills at that
// unit whenever the scale changes (ui::MaybeOneScale): when the window has just learnt it, went
// to another output or its output's scale changed, mid-rally too. A size the player gives keeps
// the unit, and what is beyond the field is black.

#include <SDL2/SDL.h>

namespace sdl {

class WindowFit {
public:
  // As made, a window `units` wide has one pixel a unit (on X11 always; on Wayland until the
  // compositor tells it its output's scale).
  explicit WindowFit(int units = 0) : units_(units), pixels_(units) {}

  // Looks at the window's scale now and resizes the window if it changed. Returns the unit, in
  // device pixels, of a field fieldWide x fieldHigh window units, or 0 when the renderer cannot
  // tell its size.
  int Refit(SDL_Window* window, SDL_Renderer* renderer, int fieldWide, int fieldHigh);

  // A place in the window's units (a click's), in its buffer's pixels: on a scaled Wayland
  // output they differ.
  SDL_Point ToPixels(int x, int y) const;

private:
  int units_, pixels_; // the window's width in its units and in pixels, when last looked at
};

} // namespace sdl
