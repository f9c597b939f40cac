#include "ui/sdl/window_fit.h"

#include <algorithm>

#include "ui/raster.h"

namespace sdl {

int WindowFit::Refit(SDL_Window* window, SDL_Renderer* renderer, int fieldWide, int fieldHigh) {
  if (!looked_) {
    looked_ = true;
    scaled_ = WaylandScale::For(window);
  }
  if (scaled_) return RefitScaled(window, fieldWide, fieldHigh);
  int wide = 0, high = 0, pixelsWide = 0, pixelsHigh = 0;
  SDL_GetWindowSize(window, &wide, &high);
  if (SDL_GetRendererOutputSize(renderer, &pixelsWide, &pixelsHigh) != 0) return 0;
  const ui::ScaledField fit =
      ui::FitToScale(wide, high, pixelsWide, pixelsHigh, fieldWide, fieldHigh);
  if (!ui::MaybeOneScale(wide, pixelsWide, units_, pixels_))
    SDL_SetWindowSize(window, fit.Width, fit.Height);
  // The renderer may draw the window's units and leave SDL to blow them up into the buffer (the
  // software renderer does): the buffer's pixels tell the scale.
  int bufferWide = 0, bufferHigh = 0;
  SDL_GetWindowSizeInPixels(window, &bufferWide, &bufferHigh);
  if (buffer_ && !ui::MaybeOneScale(wide, bufferWide, units_, buffer_)) newScale_ = true;
  units_ = wide;
  pixels_ = pixelsWide;
  buffer_ = bufferWide;
  return fit.Unit;
}

// SDL's window is the device pixels, and any other size it has came from the compositor, in the
// compositor's units (ui::SizeToTake).
int WindowFit::RefitScaled(SDL_Window* window, int fieldWide, int fieldHigh) {
  const int n = scaled_->Scale120();
  const ui::WindowSize now{scaled_->Wide(), scaled_->High()};
  ui::WindowSize told{};
  SDL_GetWindowSize(window, &told.Wide, &told.High);
  const ui::WindowSize take = ui::SizeToTake(n, fittedAt_, {fieldWide, fieldHigh}, now,
                                             {scaled_->WideBefore(), scaled_->HighBefore()}, told);
  fittedAt_ = n;
  // The pixels at this scale: the window's size may stay while its scale changes (1 to 2).
  const ui::WindowSize pixels{ui::PixelsAtScale(take.Wide, n), ui::PixelsAtScale(take.High, n)};
  if (take != now || told != pixels) scaled_->Resize(take.Wide, take.High);
  units_ = scaled_->Wide();
  pixels_ = scaled_->PixelsWide();
  return ui::FitAtScale(n, fieldWide, fieldHigh).Unit;
}

void WindowFit::ResizeAtNewScale(SDL_Window* window, const std::function<void()>& draw) {
  if (!newScale_) return;
  newScale_ = false;
  if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) return;
  int wide = 0, high = 0;
  SDL_GetWindowSize(window, &wide, &high);
  // mutter takes a size again only when it changes: a unit more for one frame.
  SDL_SetWindowSize(window, wide + 1, high);
  draw();
  SDL_SetWindowSize(window, wide, high);
  draw();
}

bool WindowFit::ScaleChanged() { return scaled_ && scaled_->Scale120() != fittedAt_; }

SDL_Point WindowFit::ToPixels(int x, int y) const {
  const long long units = std::max(1, units_);
  return {static_cast<int>(x * 1LL * pixels_ / units), static_cast<int>(y * 1LL * pixels_ / units)};
}

} // namespace sdl
