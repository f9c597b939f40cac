// The X display under the SDL window: what SDL2 does not do for the game there.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_video.h>

#include <optional>
#include <vector>

#include "ui/sdl/keysyms.h"

namespace sdl {

// From now on, a lost connection to the X server ends the program with one line on standard
// error and status 1, instead of Xlib's default report. Harmless when SDL is not on X11.
void EndOnDisplayLoss();

// Sleeps until the window's X connection has something to read, or `also` does (a descriptor,
// -1 for none), or `ms` milliseconds pass (ms < 0: no limit). SDL 2.26's own SDL_WaitEventTimeout
// can send its wake-up to a window the game has just destroyed, which X reports as a fatal
// BadWindow. Returns false, having waited for nothing, when the window is not on X11.
bool WaitForDisplay(SDL_Window* window, int ms, int also = -1);

// Tells the window manager that `window`, not yet mapped, is a modal dialog (its window type and
// state), so that it gets a dialog's frame and stays above its parent. SDL 2.26 offers neither.
// Does nothing when the window is not on X11.
void MarkAsModalDialog(SDL_Window* window);

// Offers the window manager the game's icon at 16, 32, 48 and 64 pixels (_NET_WM_ICON), from data
// built into the program (ui/sdl/window_icon.inc). Does nothing when the window is not on X11.
void OfferIcons(SDL_Window* window);

// The whole-number factor the desktop scales windows by, from the X resources' Xft.dpi (GNOME,
// KDE and Xfce write 192 there at 200 %): floor(dpi / 96) from 192 dpi on, else 1. Also 1 when
// the window is not on X11 (a Wayland compositor scales the window itself) or no dpi is set.
int DesktopScale(SDL_Window* window);

// The keys held down on the X keyboard now, whichever window had them pressed (XQueryKeymap);
// nullopt when the window is not on X11. SDL 2.26 fills its own keyboard state at a focus gain
// with the modifiers only, and drops the release of a key it has not seen pressed.
std::optional<std::vector<SystemKey>> KeysDownOnX11(SDL_Window* window);

// The key an X KeyRelease released, from SDL's SDL_SYSWMEVENT for it; nullopt for any other
// event, or one not from X11.
std::optional<SystemKey> KeyReleasedOnX11(const SDL_SysWMmsg* message);

} // namespace sdl
