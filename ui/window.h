// The window operations the game may ask for. Declared once here; the backend that the build
// links (ui/sdl, ui/win32 or ui/headless) defines them. All of them act on the one Form1.
#pragma once

#include <string_view>

struct GameState;
class Rnd;

namespace ui {

// Destroys the window and all its controls. The game state is not the window's and survives.
void Unload();

// If the window is not loaded: creates it and its controls from Layout(), runs KickOff on them,
// then makes the window visible. Returns once the kick-off has run.
void Show();

// The winner's message box: modal, the text, one OK button, no icon, kCaption as its title.
// Returns when the player dismisses it.
void Announce(std::string_view text);

// Ends the program at once, with no further events. A real window never returns from it; the
// headless window records it, delivers nothing more and returns.
void EndProgram();

// The program: shows Form1 and handles its events on this thread until the program ends.
// Returns the process's exit status. Defined by the real backends only.
int Run(GameState& game, Rnd& serves);

} // namespace ui
