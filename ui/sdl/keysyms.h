// A key as the window system names it (a keysym, X's and xkbcommon's alike, and an XKB key name)
// as SDL names it: for the keys SDL 2.26 does not report when its window gets the keyboard back.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string_view>

namespace sdl {

// A key of the keyboard as SDL names one: what the layout's current group puts on it (its
// keycode) and, for the letters the game takes by their place, where it is (its scancode: W's
// and S's place by their XKB names, AD02 and AC02; SDL_SCANCODE_UNKNOWN for any other key).
struct SystemKey {
  SDL_Keycode Sym;
  SDL_Scancode Place;
};

// The SDL keycode of the key a keysym is on: a printable ASCII character is its own code, the
// arrows and Enter have theirs; any other character is past ASCII (what sdl::GameKey takes for a
// non-Latin layout's letter), any other function key one the game does not know.
constexpr SDL_Keycode KeycodeOfKeysym(std::uint32_t sym) {
  constexpr std::uint32_t kNoSymbol = 0, kReturn = 0xff0d, kUp = 0xff52, kDown = 0xff54,
                          kKeypadEnter = 0xff8d, kFunctionKeys = 0xfd00, kLastFunctionKey = 0xffff;
  if (sym == kNoSymbol) return SDLK_UNKNOWN;
  if (sym >= 0x20 && sym <= 0x7e) return static_cast<SDL_Keycode>(sym);
  switch (sym) {
  case kUp: return SDLK_UP;
  case kDown: return SDLK_DOWN;
  case kReturn: return SDLK_RETURN;
  case kKeypadEnter: return SDLK_KP_ENTER;
  default: break;
  }
  if (sym >= kFunctionKeys && sym <= kLastFunctionKey) {
    return SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_UNKNOWN);
  }
  return 0x80; // a character past ASCII
}

// The place of a key by its XKB name (up to 4 characters, not always ended by a zero).
constexpr SDL_Scancode PlaceOfKeyName(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name == "AD02") return SDL_SCANCODE_W;
  if (name == "AC02") return SDL_SCANCODE_S;
  return SDL_SCANCODE_UNKNOWN;
}

} // namespace sdl
