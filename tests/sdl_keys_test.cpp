// The SDL window's key map: what the layout puts on a key, and where the key is.
#include "ui/sdl/sdl_keys.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char* Layout;
  SDL_Keycode Sym;    // what the layout puts on the key
  SDL_Scancode Place; // where the key is
  std::optional<std::uint16_t> Code;
};

constexpr std::optional<std::uint16_t> kNone = std::nullopt;

const KeyCase kCases[] = {
    {"US", SDLK_w, SDL_SCANCODE_W, Key::W},
    {"US", SDLK_s, SDL_SCANCODE_S, Key::S},
    {"US", SDLK_UP, SDL_SCANCODE_UP, Key::Up},
    {"US", SDLK_DOWN, SDL_SCANCODE_DOWN, Key::Down},
    {"US", SDLK_RETURN, SDL_SCANCODE_RETURN, Key::Enter},
    {"US", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Key::Enter},
    {"US", SDLK_a, SDL_SCANCODE_A, kNone},
    {"US", SDLK_LEFT, SDL_SCANCODE_LEFT, kNone},
    // Russian: Cyrillic letters at W's and S's places.
    {"Russian", 0x0446, SDL_SCANCODE_W, Key::W}, // ц
    {"Russian", 0x044B, SDL_SCANCODE_S, Key::S}, // ы
    {"Russian", 0x0444, SDL_SCANCODE_A, kNone},  // ф
    {"Russian", 0x0446, SDL_SCANCODE_UP, kNone}, // only letter places count by place
    {"Russian", SDLK_UP, SDL_SCANCODE_UP, Key::Up},
    {"Russian", SDLK_RETURN, SDL_SCANCODE_RETURN, Key::Enter},
    // Greek, and a key SDL cannot name at all.
    {"Greek", 0x03C2, SDL_SCANCODE_W, Key::W}, // ς
    {"Greek", 0x03C3, SDL_SCANCODE_S, Key::S}, // σ
    {"unnamed", SDLK_UNKNOWN, SDL_SCANCODE_W, Key::W},
    // AZERTY: W and Z swap places with QWERTY's; the letter counts, wherever it is.
    {"AZERTY", SDLK_z, SDL_SCANCODE_W, kNone},
    {"AZERTY", SDLK_w, SDL_SCANCODE_Z, Key::W},
    {"AZERTY", SDLK_s, SDL_SCANCODE_S, Key::S},
    {"AZERTY", SDLK_a, SDL_SCANCODE_Q, kNone},
    // Dvorak: punctuation at W's place is no letter of another script.
    {"Dvorak", SDLK_COMMA, SDL_SCANCODE_W, kNone},
    {"Dvorak", SDLK_w, SDL_SCANCODE_COMMA, Key::W},
    {"Dvorak", SDLK_o, SDL_SCANCODE_S, kNone},
};

TEST(SdlKeys, ByLetterOnLatinLayoutsAndByPlaceOnOthers) {
  for (const KeyCase& key : kCases) {
    EXPECT_EQ(sdl::GameKey(key.Sym, key.Place), key.Code)
        << key.Layout << ": keycode 0x" << std::hex << key.Sym << " at scancode " << std::dec
        << key.Place;
  }
}

} // namespace
