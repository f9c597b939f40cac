// What differs between SDL's video drivers for the game's windows: how they are drawn on, who
// places them, how many pixels they have per unit of their size.
#pragma once

#include <SDL2/SDL_render.h>
#include <SDL2/SDL_video.h>

namespace sdl {

// Chooses what the software renderer draws into on the current video driver, once, after
// SDL_Init and before any window has a renderer: the driver's own framebuffer where it offers
// one (X11: no OpenGL stack under a 300 x 200 field), else an accelerated surface (SDL 2.26's
// Wayland driver has no plain framebuffer).
void ChooseFramebuffer();

// A renderer for `window`: SDL's software renderer on what ChooseFramebuffer chose, else SDL's
// default renderer. Null, with SDL's error set, when neither works.
SDL_Renderer* CreateRenderer(SDL_Window* window);

// Where a new window goes: centred, where the window system lets a window place itself, else
// left to the compositor (Wayland).
int WindowPlace();

} // namespace sdl
