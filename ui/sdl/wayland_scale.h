// A window's fractional scale on Wayland, spoken by the game itself where its SDL does not: SDL
// 2.26 hears of a scale only when its surface enters an output (and then, on KWin, reads the
// output's ratio of pixels to units), never of a change to it, and never of
// wp_fractional_scale_v1. Where the compositor offers that with wp_viewporter, such an SDL makes
// the game's windows without its high-DPI, so that it keeps a buffer scale of 1 and a buffer of
// the window's size in pixels; the game then hears the surface's preferred scale on an event
// queue of its own on SDL's connection, makes SDL's window the size in device pixels, and gives
// the surface a viewport whose destination is the size in the compositor's units.
#pragma once

#include <SDL2/SDL_video.h>

#include <memory>

namespace sdl {

// Whether the game scales its Wayland windows itself (above). Asked after SDL_Init, before the
// first window; the answer is kept.
bool GameScalesWayland();

// SDL's window flags for every window of the game: high-DPI, so that on a scaled Wayland output
// the window's buffer has the output's pixels, unless the game scales the window itself.
Uint32 WindowFlags();

class WaylandScale {
public:
  // Takes `window`'s surface over, made without high-DPI. Null when the game does not scale its
  // windows or the window is not a Wayland one.
  static std::unique_ptr<WaylandScale> For(SDL_Window* window);
  ~WaylandScale();
  WaylandScale(const WaylandScale&) = delete;
  WaylandScale& operator=(const WaylandScale&) = delete;

  // The surface's preferred scale in 120ths, from what the compositor has said by now (120
  // until it says).
  int Scale120();

  // Makes the window wide x high in the compositor's units: the viewport's destination, and
  // SDL's window that many device pixels at the scale. Applied with the next frame.
  void Resize(int wide, int high);

  // The window's size as last resized, in the compositor's units, and in device pixels.
  int Wide() const { return wide_; }
  int High() const { return high_; }
  int PixelsWide() const { return pixelsWide_; }
  int PixelsHigh() const { return pixelsHigh_; }
  // The size it had before it last resized itself, in the compositor's units.
  int WideBefore() const { return wideBefore_; }
  int HighBefore() const { return highBefore_; }

  // Waits up to `ms` (-1: no limit) for the compositor to send anything, on SDL's queue or the
  // game's, or for `also` (a descriptor, -1 for none) to have something to read. SDL's own wait
  // does not end for what comes on another queue, such as a new scale.
  static void WaitForCompositor(int ms, int also = -1);

  struct Surface; // the protocol objects (ui/sdl/wayland_scale.cpp)

private:
  explicit WaylandScale(SDL_Window* window, std::unique_ptr<Surface> surface);
  SDL_Window* window_;
  std::unique_ptr<Surface> surface_;
  int wide_ = 0, high_ = 0, pixelsWide_ = 0, pixelsHigh_ = 0;
  int wideBefore_ = 0, highBefore_ = 0;
};

} // namespace sdl
