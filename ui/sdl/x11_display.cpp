// Kept apart from the rest of the SDL backend: Xlib's headers define macros (Status among them)
// that would clash with the game's names.
#include "ui/sdl/x11_display.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

namespace sdl {
namespace {

int DisplayLost(Display*) {
  static constexpr char kMessage[] = "bopple: the connection to the display was lost\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1); // Xlib must not be called again, nor anything that might call it
}

} // namespace

void EndOnDisplayLoss() { XSetIOErrorHandler(DisplayLost); }

bool WaitForDisplay(SDL_Window* window, int ms) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  Display* display = info.info.x11.display;
  XFlush(display);
  if (XEventsQueued(display, QueuedAlready) > 0) return true;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, ms); // an interrupted or failed poll only ends the wait early
  return true;
}

} // namespace sdl
