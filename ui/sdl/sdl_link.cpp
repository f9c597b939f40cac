#include "ui/sdl/sdl_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ui/link.h"

namespace sdl {

namespace {

Uint32 wakeType = 0;
int wakeFds[2] = {-1, -1}; // the pipe's ends: read, write
ui::net::LinkPlay link;

void PushWake() {
  SDL_Event event{};
  event.type = wakeType;
  SDL_PushEvent(&event); // thread-safe; a full queue drops it, and the next wake brings all
  const char byte = 1;
  if (wakeFds[1] >= 0 && write(wakeFds[1], &byte, 1) < 0) {
    // full: the window has a wake waiting already
  }
}

// The first of ui::PagePlaces that is there, or the first, which then answers 404.
std::filesystem::path PageFile() {
  std::filesystem::path folder = ".";
  if (char* base = SDL_GetBasePath()) {
    folder = base;
    SDL_free(base);
  }
  const std::vector<std::filesystem::path> places = ui::PagePlaces(folder);
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) return place;
  }
  return places.front();
}

} // namespace

ui::net::LinkPlay& StartLink(const ui::Network& network, std::int64_t now) {
  if (network.Is != ui::Network::Part::None) {
    wakeType = SDL_RegisterEvents(1);
    if (pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) wakeFds[0] = wakeFds[1] = -1;
  }
  const std::string error = link.Start(network, PageFile(), PushWake, now);
  if (!error.empty()) {
    std::fprintf(stderr, "bopple: %s\n", error.c_str());
    std::exit(EXIT_FAILURE);
  }
  ui::net::Print(link.JoinLines());
  return link;
}

bool IsLinkWake(const SDL_Event& event) { return wakeType != 0 && event.type == wakeType; }

int LinkWakeFd() { return wakeFds[0]; }

void TakeLinkWakes() {
  char bytes[64];
  if (wakeFds[0] < 0) return;
  while (read(wakeFds[0], bytes, sizeof bytes) > 0) {
  }
}

void EndLink() { link.End(); }

} // namespace sdl
