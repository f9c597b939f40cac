// Who drives which paddle: one table, a row for each source of the game's keys (ui/held_keys.h)
// and in it the paddles that source moves. The keyboard, each half of a touch screen and each
// pad have their rows, and so have the sources still to come, a computer opponent and a network
// guest: theirs drive nothing until they play.
//
// A paddle moves by its two keys as game/ reads them: W and S the left paddle, Up and Down the
// right. The keyboard has those keys of its own, a pair for each paddle it drives. Every other
// source has one way up and one way down, and drives one paddle at most, with that paddle's keys.
// Enter is every source's alike, and no paddle's.
//
// The pads (ui/pads.h) and the fingers (ui/fingers.h) take their keys from here. The keyboard's
// keys reach the game as the window reads them; its row gives the keys that count as its
// movement keys: those pressed again when the window gets the keyboard back, and those the page
// keeps from the browser (with Enter).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/game.h"
#include "ui/held_keys.h"

namespace ui {

// A paddle as a number: 0 the left, 1 the right, as in game/'s state and Form1.
inline constexpr int kLeftPaddle = 0;
inline constexpr int kRightPaddle = 1;
inline constexpr int kNoPaddle = -1;

struct PaddleKeys {
  std::uint16_t Up, Down;
  friend bool operator==(const PaddleKeys&, const PaddleKeys&) = default;
};

// Each paddle's keys, the left paddle's first.
inline constexpr std::array<PaddleKeys, 2> kPaddleKeys{{{Key::W, Key::S}, {Key::Up, Key::Down}}};

// A source's row: the paddles it drives, the left and the right.
struct Drives {
  KeySource Source;
  std::array<bool, 2> Paddles;
};

inline constexpr Drives kDrives[] = {
    {KeySource::Keyboard, {true, true}},    // W and S the left paddle, the arrows the right
    {KeySource::LeftTouch, {true, false}},  // the left half of a touch screen
    {KeySource::RightTouch, {false, true}}, // the right half
    {KeySource::FirstPad, {true, false}},   // the first pad connected
    {KeySource::SecondPad, {false, true}},  // the second
    {KeySource::Computer, {false, false}},  // the computer opponent, while it plays a paddle
    {KeySource::Guest, {false, false}},     // a guest over the network, while one plays
};

// The paddle a source with one way up and one way down drives: kNoPaddle for none.
int PaddleOf(KeySource source);

// The keys that move that paddle, if there is one.
std::optional<PaddleKeys> KeysOf(KeySource source);

// The keys the keyboard moves its paddles with, the left paddle's first, each paddle's Up
// before its Down.
std::vector<std::uint16_t> KeyboardMovementKeys();

// Whether the keyboard plays with `key`: one of its movement keys, or Enter.
bool KeyboardPlays(std::uint16_t key);

} // namespace ui
