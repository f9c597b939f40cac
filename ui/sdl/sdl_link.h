// This window's end of a match over the network (ui/link_ends.h) on the network link's sockets
// (ui/net), which wake the window through SDL's event queue (one event of the game's own kind
// for each run of what they heard) and through a pipe, for the window's own wait on X11: the
// loop sleeps as it does without them.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/held_keys.h"
#include "ui/options.h"
#include "ui/pads.h"
#include "ui/raster.h"

namespace sdl {

// What the host's window does with what the link heard.
struct HostNews {
  std::vector<ui::GameKey> Keys; // the guest's, for the game
  bool GuestCame = false;
};

// What the guest's window does with what the link heard.
struct GuestNews {
  std::optional<ui::Picture> Show;
  std::optional<std::string> Winner; // the winner's box's text
  std::optional<std::string> End;    // a line for standard error; the guest ends with status 1
};

// Starts hosting on `link`'s port, or joining its host, after SDL_Init; nothing for no link.
// A host that cannot listen says why in one line and ends with status 1. A host prints, one line
// each, where a guest can join it. Returns the Status label's text until the match starts: for
// a host where to join and the code, for a guest whom it joins.
std::string StartLink(const ui::Network& link, std::int64_t now);

// Whether `event` is the link's wake.
bool IsLinkWake(const SDL_Event& event);

// A descriptor that is readable while the link has news, for a wait of the window's own that
// SDL's events do not end (on X11); -1 without a link.
int LinkWakeFd();

// The host's: what the guest did since the last look, through `held` as its source, and the
// beats and silences due at `now`.
HostNews HostTurn(ui::HeldKeys& held, std::int64_t now);
// What the host's window shows; the winner's box's text once the winner is known.
void HostShows(const ui::Picture& picture);
void HostWinner(std::string text);

// The guest's: what the host said since the last look, and the beats and silences due.
GuestNews GuestTurn(std::int64_t now);
// A key of the guest's player, for the host.
void GuestKey(const ui::GameKey& key);

// When the link next needs a look if nothing comes before; none without a link.
std::optional<std::int64_t> LinkLookDue();

// Closes the link's connections and stops its sockets: before the program ends.
void EndLink();

} // namespace sdl
