// One key, many hands: the keyboard, a finger on the page and each controller can hold the same
// game key. The game sees one input: a press from any source reaches KeyDown, and a release
// reaches KeyUp only when no other source still holds that key. Enter is the exception: each
// release of it reaches KeyUp, so that no hand can keep another from ending a goal pause.
//
// Every backend sends its keys through this, so that a paddle held by a pad does not stop when
// the keyboard lets go of the same key, and so that the focus leaving the window releases exactly
// what the keyboard held.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

// Where a key is held from. Each pad and each half of a touch screen is a source of its own;
// which paddle each drives is ui/paddles.h's table. Guest comes last.
enum class KeySource : std::uint8_t {
  Keyboard,
  LeftTouch,
  RightTouch,
  FirstPad,
  SecondPad,
  Computer, // a computer opponent
  Guest,    // a player over the network; the last source
};

class HeldKeys {
public:
  // `source` presses `key` (an auto-repeat too). The game always gets KeyDown for it.
  void Press(KeySource source, std::uint16_t key);

  // `source` releases `key`, held or not. Whether the game gets KeyUp for it now: a movement
  // key's not while another source still holds it; Enter's always, as every release of Enter in
  // a goal pause ends the pause, whoever else holds Enter.
  bool Release(KeySource source, std::uint16_t key);

  // The window lost the keyboard (or a pad went away): `source` lets go of everything it held.
  // Returns the keys whose KeyUp the game gets now, in the order they were pressed. Enter is
  // forgotten without a KeyUp: only a release of Enter that the game really receives may end a
  // goal pause.
  std::vector<std::uint16_t> ReleaseAll(KeySource source);

  // The window has the keyboard back: each of the keyboard's movement keys (ui/paddles.h: W, S,
  // Up, Down) that `down` says is physically held now counts as pressed by `source`, as auto-repeat
  // would bring back only the last key pressed. Returns the keys whose KeyDown the game gets now,
  // in that order. Enter never counts so: only a press the window itself saw may lead to a release
  // that ends a goal pause.
  std::vector<std::uint16_t> Regain(KeySource source,
                                    const std::function<bool(std::uint16_t)>& down);

private:
  static constexpr std::size_t kSources = static_cast<std::size_t>(KeySource::Guest) + 1;
  struct Hold {
    std::uint16_t Key;
    std::array<bool, kSources> By;
  };
  std::vector<Hold> holds_; // in the order first pressed; a key leaves when nothing holds it
};

} // namespace ui
