#include "ui/sdl/window_fit.h"

#include <algorithm>

#include "ui/raster.h"

namespace sdl {

int WindowFit::Refit(SDL_Window* window, SDL_Renderer* renderer, int fieldWide, int fieldHigh) {
  int wide = 0, high = 0, pixelsWide = 0, pixelsHigh = 0;
  SDL_GetWindowSize(window, &wide, &high);
  if (SDL_GetRendererOutputSize(renderer, &pixelsWide, &pixelsHigh) != 0) return 0;
  const ui::ScaledField fit =
      ui::FitToScale(wide, high, pixelsWide, pixelsHigh, fieldWide, fieldHigh);
  if (!ui::MaybeOneScale(wide, pixelsWide, units_, pixels_))
    SDL_SetWindowSize(window, fit.Width, fit.Height);
  units_ = wide;
  pixels_ = pixelsWide;
  return fit.Unit;
}

SDL_Point WindowFit::ToPixels(int x, int y) const {
  const long long units = std::max(1, units_);
  return {static_cast<int>(x * 1LL * pixels_ / units), static_cast<int>(y * 1LL * pixels_ / units)};
}

} // namespace sdl
