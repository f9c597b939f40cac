// This window's end of a match over the network (ui/net/link_play.h), woken through SDL's event
// queue (one event of the game's own kind for each run of what the sockets heard) and through a
// pipe, for the window's own wait on X11: the loop sleeps as it does without them.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "ui/net/link_play.h"
#include "ui/options.h"

namespace sdl {

// Starts hosting on `link`'s port, or joining its host, after SDL_Init; nothing for no link.
// A host that cannot listen says why in one line and ends with status 1. A host prints, one line
// each, where a guest can join it.
ui::net::LinkPlay& StartLink(const ui::Network& link, std::int64_t now);

// Whether `event` is the link's wake.
bool IsLinkWake(const SDL_Event& event);

// A descriptor that is readable while the link has news, for a wait of the window's own that
// SDL's events do not end (on X11); -1 without a link.
int LinkWakeFd();

// The pipe emptied: the window takes all the news at once.
void TakeLinkWakes();

// Closes the link's connections and stops its sockets: before the program ends.
void EndLink();

} // namespace sdl
