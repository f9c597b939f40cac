// Who drives which paddle: one table, a row for each source of the game's keys (ui/held_keys.h)
// and in it the paddles that source moves. The keyboard, each half of a touch screen and each
// pad have their rows, and so have the computer opponent and a network guest: theirs drive
// nothing until they play.
//
// With the computer in a seat (ui/options.h), the table is the one for that seat: the computer
// drives its paddle, and the one person left plays the other with everything at hand, both of
// the keyboard's pairs, a finger anywhere on the screen and the first pad; the second pad has
// its Enter only. With the computer in both seats, nothing else drives a paddle.
//
// In a match over the network (ui/link.h) each device has one person. The host's plays the left
// paddle with what is the left player's at one device: W and S, the left half of a touch screen
// and the first pad; the guest over the network plays the right one, and the host's arrows,
// right half and second pad, the guest's side, do nothing. The guest's device has no game of its
// own: its person plays the right paddle with everything at hand, as a player alone does, and
// what its keys would do there is sent to the host.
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
#include "ui/options.h"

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

using DriveTable = std::array<Drives, 7>;

// The paddle each of the keyboard's pairs drives, W and S's first, then the arrows': kNoPaddle
// for a pair that plays nothing. The keyboard's row drives the paddles named here.
using PairTable = std::array<int, 2>;

// Two players, no computer.
inline constexpr DriveTable kDrives{{
    {KeySource::Keyboard, {true, true}},    // W and S the left paddle, the arrows the right
    {KeySource::LeftTouch, {true, false}},  // the left half of a touch screen
    {KeySource::RightTouch, {false, true}}, // the right half
    {KeySource::FirstPad, {true, false}},   // the first pad connected
    {KeySource::SecondPad, {false, true}},  // the second
    {KeySource::Computer, {false, false}},  // the computer opponent, while it plays a paddle
    {KeySource::Guest, {false, false}},     // a guest over the network, while one plays
}};

// The table with the computer in `seat`, and with this device's part in a match over the
// network (which has no computer).
DriveTable DrivesFor(Seat seat);
DriveTable DrivesFor(Network::Part part);

// This device's part in a match over the network, Network::Part::None at the start: set once,
// before the window opens. The table follows it, and it wins over the computer's seat.
void SeatLink(Network::Part part);
Network::Part LinkSeat();

// The seat the computer has in this run, Seat::None at the start. The table follows it at once:
// a window changes it only where no key is held (at the start, in a goal pause with the keys let
// go), as a key held from one table would be let go of in the other.
void SeatComputer(Seat seat);
Seat ComputerSeat();

// The rest reads the table for the seats now.

// The paddle a source with one way up and one way down drives: kNoPaddle for none. The computer
// in both seats drives both, and has kNoPaddle here.
int PaddleOf(KeySource source);

// The keys that move that paddle, if there is one.
std::optional<PaddleKeys> KeysOf(KeySource source);

// The game's keys the keyboard moves its paddles with, the left paddle's first, each paddle's Up
// before its Down.
std::vector<std::uint16_t> KeyboardMovementKeys();

// The paddle each of the keyboard's pairs drives.
PairTable KeyboardPairs();

// The game's key that a key of the keyboard is: itself for W, S, Up, Down and Enter with two
// players; for a player alone, either pair is their paddle's; none for a key that plays nothing
// (the host's arrows).
std::optional<std::uint16_t> KeyboardKeyFor(std::uint16_t key);

// Whether the keyboard plays with `key`, a key of the keyboard: one of the pairs, or Enter.
bool KeyboardPlays(std::uint16_t key);

} // namespace ui
