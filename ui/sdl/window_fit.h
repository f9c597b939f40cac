#pragma once

// A window whose field is drawn at the largest whole number of device pixels a unit that its
// output's scale holds (ui::FitToScale), and which takes the size that its field fills at that
// unit whenever the scale changes (ui::MaybeOneScale): when the window has just learnt it, went
// to another output or its output's scale changed, mid-rally too. A size the player gives keeps
// the unit, and what is beyond the field is black. Where the game scales its Wayland windows
// itself (ui/sdl/wayland_scale.h), the scale is the one the compositor prefers for the surface.

#include <SDL2/SDL.h>

#include <memory>

#include "ui/sdl/wayland_scale.h"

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

  // Whether the compositor has told the window a scale other than the one it was last fitted at
  // (heard only where the game scales the window itself; elsewhere SDL sends a window event).
  bool ScaleChanged();

  // A place in the window's units (a click's), in its buffer's pixels: on a scaled Wayland
  // output they differ.
  SDL_Point ToPixels(int x, int y) const;

private:
  int RefitScaled(SDL_Window* window, int fieldWide, int fieldHigh);

  int units_, pixels_; // the window's width in its units and in pixels, when last looked at
  std::unique_ptr<WaylandScale> scaled_; // where the game scales the window itself
  bool looked_ = false;                  // whether scaled_ was looked for
  int fittedAt_ = 0;                     // the scale (120ths) that scaled_ was last fitted at
};

} // namespace sdl
