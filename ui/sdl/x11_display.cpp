// Kept apart from the rest of the SDL backend: Xlib's headers define macros (Status among them)
// that would clash with the game's names.
#include "ui/sdl/x11_display.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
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

void MarkAsModalDialog(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window x = info.info.x11.window;
  const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display, x, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
  const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  XChangeProperty(display, x, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeAppend, reinterpret_cast<const unsigned char*>(&modal), 1);
}

} // namespace sdl
