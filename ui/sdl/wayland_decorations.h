// What a Wayland desktop offers for the game window's title bar (ui/title_bar.h): looked at
// before the window is made, on a connection of its own.
#pragma once

namespace sdl {

// Whether the compositor draws the title bars of windows that ask it to (it offers
// zxdg_decoration_manager_v1). True when there is no compositor to ask: nothing to say then.
bool CompositorDecorates();

// Whether libdecor, which SDL draws a title bar with where the compositor does not, has a plugin
// to draw one: a shared object in LIBDECOR_PLUGIN_DIR where that is set, else in the folder
// libdecor looks in beside its own library. False without libdecor.
bool LibdecorHasPlugin();

} // namespace sdl
