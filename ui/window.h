// The window operations the game may ask for. Declared once here; the backend that the build
// links (ui/sdl, ui/win32, ui/web or ui/headless) defines them. All of them act on the one Form1.
#pragma once

#include <string_view>

#include "ui/options.h"

struct GameState;
class Rnd;

namespace ui {

// Destroys the window and all its controls. The game state is not the window's and survives.
void Unload();

// If the window is not loaded: creates it and its controls from Layout(), runs KickOff on them,
// then makes the window visible. Returns once the kick-off has run.
void Show();

// The winner's message box: modal, the text, one OK button, no icon, kCaption as its title.
// The desktop windows (SDL, Win32) return when the player has dismissed it; the page cannot
// wait, and returns with the box up, which then takes every key until it is dismissed.
void Announce(std::string_view text);

// Ends the program, with no further events: no tick or key reaches the game after it. The
// desktop windows never return from it. The page returns, stops its timer and keys at once, and
// shows that the match is over once the box is dismissed; the headless window records it,
// delivers nothing more and returns.
void EndProgram();

// The program: shows Form1 and handles its events on this thread until the program ends, with
// the computer where `options` seat it (the page reads its own from its address), hosting or
// joining a match over the network as `link` says. Returns the process's exit status. Defined by
// the real backends only.
int Run(GameState& game, Rnd& serves, const Options& options, const Network& link = {});

// The program is not to play (--help, --version, a wrong argument): says so where its player
// will see it (SaidFor's text on standard output or standard error; a message box on Windows,
// which has no terminal) and returns the status to end with (StatusFor). Defined by the desktop
// backends.
int Tell(const CommandLine& line);

} // namespace ui
