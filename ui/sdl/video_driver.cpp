#include "ui/sdl/video_driver.h"

#include <SDL2/SDL_hints.h>

#include <algorithm>
#include <string_view>

namespace sdl {
namespace {

// The drivers the game asks SDL for (and any other), by what the game needs to know of them.
// SDL 2.26 decides once per process whether its framebuffer is emulated on an accelerated
// surface, so the choice is made from this table rather than by trying.
struct DriverTraits {
  std::string_view Name;
  bool OwnFramebuffer; // the driver draws SDL's window surface itself
  bool PlacesWindows;  // a window's position is the program's to choose
};

constexpr DriverTraits kDrivers[] = {
    {"x11", true, true},
    {"wayland", false, false},
    {"KMSDRM", false, true},
};
constexpr DriverTraits kOtherDriver{"", false, true};

const DriverTraits& Current() {
  const char* name = SDL_GetCurrentVideoDriver();
  if (!name) return kOtherDriver;
  const auto found = std::ranges::find(kDrivers, std::string_view(name), &DriverTraits::Name);
  return found == std::end(kDrivers) ? kOtherDriver : *found;
}

} // namespace

void ChooseFramebuffer() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, Current().OwnFramebuffer ? "0" : "1");
}

SDL_Renderer* CreateRenderer(SDL_Window* window) {
  if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) {
    return renderer;
  }
  return SDL_CreateRenderer(window, -1, 0);
}

int WindowPlace() {
  return Current().PlacesWindows ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
}

} // namespace sdl
