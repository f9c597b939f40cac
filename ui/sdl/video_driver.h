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

// The flags every window of the game is made with besides its own: high-DPI, so that on a scaled
// Wayland output the window's buffer has the output's pixels (the scale times the window's
// units), which the game fills in whole blocks, crisp, instead of the compositor blowing up a
// 1 x picture.
constexpr Uint32 kWindowFlags = SDL_WINDOW_ALLOW_HIGHDPI;

} // namespace sdl
