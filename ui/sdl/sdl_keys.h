// SDL's keys as the game's virtual-key codes, in one table.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <optional>

#include "game/game.h"

namespace sdl {

struct KeyMapping {
  SDL_Keycode Sym;
  std::uint16_t Code;
};
// Keycodes name the key whatever shift or caps lock say, as virtual-key codes do.
inline constexpr KeyMapping kKeyMap[] = {
    {SDLK_w, Key::W},       {SDLK_s, Key::S},          {SDLK_UP, Key::Up},
    {SDLK_DOWN, Key::Down}, {SDLK_RETURN, Key::Enter}, {SDLK_KP_ENTER, Key::Enter},
};

// The letters the game uses, by their place on the keyboard.
struct PlaceMapping {
  SDL_Scancode Place;
  std::uint16_t Code;
};
inline constexpr PlaceMapping kLetterPlaces[] = {{SDL_SCANCODE_W, Key::W},
                                                 {SDL_SCANCODE_S, Key::S}};

// A key of a non-Latin script (Cyrillic, Greek, Hebrew, ...) or one SDL cannot name: SDL's keycode
// for a character is its code point, and nothing past ASCII is a Latin letter the game uses.
constexpr bool NonLatin(SDL_Keycode sym) {
  return sym == SDLK_UNKNOWN || (sym >= 0x80 && (sym & SDLK_SCANCODE_MASK) == 0);
}

// The game's code for a key, from its keycode (what the layout puts on it) and its scancode (where
// it is). A letter key of a non-Latin layout counts by its place, as Windows gives it the Latin
// letter's virtual-key code there, so that W and S work on a Russian keyboard; on any Latin layout
// the letter counts (on AZERTY, W where its label is).
constexpr std::optional<std::uint16_t> GameKey(SDL_Keycode sym, SDL_Scancode place) {
  if (NonLatin(sym)) {
    for (const PlaceMapping& letter : kLetterPlaces) {
      if (letter.Place == place) return letter.Code;
    }
    return std::nullopt;
  }
  for (const KeyMapping& key : kKeyMap) {
    if (key.Sym == sym) return key.Code;
  }
  return std::nullopt;
}

} // namespace sdl
