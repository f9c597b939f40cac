// Kept apart from the rest of the SDL backend: Xlib's headers define macros (Status among them)
// that would clash with the game's names.
#include "ui/sdl/x11_display.h"

#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

namespace sdl {
namespace {

constexpr double kBaseDpi = 96; // the dpi of an unscaled desktop
constexpr int kMaxScale = 8;    // past any screen there is: a value beyond is a typing error

constexpr std::uint32_t kWindowIcon[] = {
#include "ui/sdl/window_icon.inc"
};

// The X window under an SDL window, or none when SDL is not on X11.
bool X11WindowOf(SDL_Window* window, Display*& display, ::Window& x) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  display = info.info.x11.display;
  x = info.info.x11.window;
  return true;
}

// The keyboard's current layout group, and its keys' XKB names (freed with XkbFreeKeyboard).
struct Layout {
  int Group = 0;
  XkbDescPtr Names = nullptr;
};

Layout LayoutOf(Display* display) {
  Layout layout;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) layout.Group = state.group;
  layout.Names = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (layout.Names && XkbGetNames(display, XkbKeyNamesMask, layout.Names) != Success) {
    XkbFreeKeyboard(layout.Names, 0, True);
    layout.Names = nullptr;
  }
  return layout;
}

SystemKey KeyOf(Display* display, const Layout& layout, unsigned keycode) {
  const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), layout.Group, 0);
  SDL_Scancode place = SDL_SCANCODE_UNKNOWN;
  const XkbDescPtr xkb = layout.Names;
  if (xkb && xkb->names && xkb->names->keys && keycode >= xkb->min_key_code &&
      keycode <= xkb->max_key_code) {
    place = PlaceOfKeyName(std::string_view(xkb->names->keys[keycode].name, XkbKeyNameLength));
  }
  return {KeycodeOfKeysym(static_cast<std::uint32_t>(sym)), place};
}

int DisplayLost(Display*) {
  static constexpr char kMessage[] = "bopple: the connection to the display was lost\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1); // Xlib must not be called again, nor anything that might call it
}

} // namespace

void EndOnDisplayLoss() { XSetIOErrorHandler(DisplayLost); }

bool WaitForDisplay(SDL_Window* window, int ms, int also) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!X11WindowOf(window, display, x)) return false;
  XFlush(display);
  if (XEventsQueued(display, QueuedAlready) > 0) return true;
  pollfd ready[] = {{ConnectionNumber(display), POLLIN, 0}, {also, POLLIN, 0}};
  poll(ready, also >= 0 ? 2 : 1, ms); // an interrupted or failed poll only ends the wait early
  return true;
}

void MarkAsModalDialog(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!X11WindowOf(window, display, x)) return;
  const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display, x, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
  const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  XChangeProperty(display, x, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeAppend, reinterpret_cast<const unsigned char*>(&modal), 1);
}

void OfferIcons(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!X11WindowOf(window, display, x)) return;
  // Xlib takes a property of 32-bit items as an array of longs: made once, for every window.
  static const std::vector<unsigned long> data(std::begin(kWindowIcon), std::end(kWindowIcon));
  XChangeProperty(display, x, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
}

int DesktopScale(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!X11WindowOf(window, display, x)) return 1;
  const char* resources = XResourceManagerString(display);
  if (!resources) return 1;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return 1;
  char* type = nullptr;
  XrmValue value{};
  int scale = 1;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    const double dpi = std::strtod(value.addr, nullptr);
    if (dpi >= 2 * kBaseDpi) scale = static_cast<int>(std::min(dpi / kBaseDpi, 1.0 * kMaxScale));
  }
  XrmDestroyDatabase(database);
  return scale;
}

std::optional<std::vector<SystemKey>> KeysDownOnX11(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!X11WindowOf(window, display, x)) return std::nullopt;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  const Layout layout = LayoutOf(display);
  std::vector<SystemKey> down;
  for (unsigned keycode = 8; keycode < 256; ++keycode) {
    if (keys[keycode / 8] & (1 << (keycode % 8))) down.push_back(KeyOf(display, layout, keycode));
  }
  if (layout.Names) XkbFreeKeyboard(layout.Names, 0, True);
  return down;
}

std::optional<SystemKey> KeyReleasedOnX11(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& event = message->msg.x11.event;
  if (event.type != KeyRelease) return std::nullopt;
  const Layout layout = LayoutOf(event.xkey.display);
  const SystemKey key = KeyOf(event.xkey.display, layout, event.xkey.keycode);
  if (layout.Names) XkbFreeKeyboard(layout.Names, 0, True);
  return key;
}

} // namespace sdl
