#pragma once

// A window whose field is drawn at the largest whole number of device pixels a unit that its
// output's scale holds (ui::FitToScale), and which takes the size that its field fills at that
// unit whenever the scale changes (ui::MaybeOneScale): when the window has just learnt it, went
// to another output or its output's scale changed, mid-rally too. A size the player gives keeps
// the unit, and what is beyond the field is black. Where the game scales its Wayland windows
// itself (ui/sdl/wayland_scale.h), the scale is the one the compositor prefers for the surface.

#include <SDL2/SDL.h>

#include <functional>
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

  // Once after each Refit that found the window's buffer at a new scale (SDL's own high-DPI
  // path): tells the compositor the window's size anew, one unit wider and then as it was, each
  // in a frame that draw() draws. A compositor may have sized the window by a configure that it
  // sent at the old scale and that the game answered after the new one came: mutter 43 does, and
  // then holds the window at half or twice its size until the window's size changes. Not for a
  // maximized or fullscreen window, whose size the compositor gives.
  void ResizeAtNewScale(SDL_Window* window, const std::function<void()>& draw);

  // A place in the window's units (a click's), in its buffer's pixels: on a scaled Wayland
  // output they differ.
  SDL_Point ToPixels(int x, int y) const;

private:
  int RefitScaled(SDL_Window* window, int fieldWide, int fieldHigh);

  int units_, pixels_; // the window's width in its units and in pixels, when last looked at
  int buffer_ = 0; // the width of the window's buffer in device pixels when last looked at; 0 before
  bool newScale_ = false; // whether a Refit found a new scale since ResizeAtNewScale
  std::unique_ptr<WaylandScale> scaled_; // where the game scales the window itself
  bool looked_ = false;                  // whether scaled_ was looked for
  int fittedAt_ = 0;                     // the scale (120ths) that scaled_ was last fitted at
};

} // namespace sdl
