// The floor for the benchmark: the least an SDL2 program can do for Bopple's frames. It wakes
// every 10 ms and presents a 300 x 200 frame of a few rectangles every `every`-th wake-up
// (bench_floor 10: 10 frames a second; bench_floor 1: 100), on the same software path as the
// game: into the video driver's own framebuffer, as the game draws on X11, or, with
// `bench_floor EVERY accelerated`, into one SDL emulates on an accelerated surface, as the game
// draws on a driver that has no framebuffer of its own (Wayland). It ends when its window is
// closed.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  constexpr Uint32 kWakeMs = 10;
  const int every = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool accelerated = argc > 2 && std::strcmp(argv[2], "accelerated") == 0;
  // The framebuffer and the renderer as the game chooses them (ui/sdl/video_driver.cpp): SDL's
  // software renderer, else SDL's default one.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, accelerated ? "1" : "0");
  if (!accelerated) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bench_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("Floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 300, 200, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (accelerated && window && !renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    std::fprintf(stderr, "bench_floor: %s\n", SDL_GetError());
    return 1;
  }
  for (int wake = 0;; ++wake) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) return 0;
    }
    if (wake % every == 0) {
      const int y = 80 + (wake / every) % 40; // something moves, as a paddle would
      const SDL_Rect shapes[] = {{0, y, 8, 40}, {292, 80, 8, 40}, {96, 96, 8, 8}};
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      SDL_SetRenderDrawColor(renderer, 255, 128, 0, 255);
      SDL_RenderFillRects(renderer, shapes, 3);
      SDL_RenderPresent(renderer);
    }
    SDL_Delay(kWakeMs);
  }
}
