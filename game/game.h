// The game: its state record and the handlers the window calls, one per event.
//
// Plain functions on plain data. Nothing here waits, draws, reads a clock or opens a file; the
// handlers read and write Form1's controls and ask the window (ui/window.h) for the rest.
#pragma once

#include <array>
#include <cstdint>

#include "game/rnd.h"
#include "ui/form1.h"

// Everything the game keeps beside the controls. One instance for the whole run: unloading the
// window does not touch it. Index 0 is the left player (and paddle), 1 the right.
struct GameState {
  std::array<std::int16_t, 2> Goals{0, 0}; // goals scored by each player
  double StepX = 0;                        // the ball moves 10 * StepX per ball tick
  double StepY = 0;
  std::array<bool, 2> UpHeld{false, false};
  std::array<bool, 2> DownHeld{false, false};
  bool GoalPending = false; // a goal was scored and the game waits for Enter
};

// Virtual-key codes, as every backend delivers them.
namespace Key {
inline constexpr std::uint16_t Enter = 13;
inline constexpr std::uint16_t Up = 38;
inline constexpr std::uint16_t Down = 40;
inline constexpr std::uint16_t S = 83;
inline constexpr std::uint16_t W = 87;
} // namespace Key

inline constexpr int kWinningGoals = 9;

// Window loaded: score, places, serve direction, then the ball timer starts.
void KickOff(GameState& game, Rnd& serves, ui::Form1& form);

// BallMove tick: move, bounce off top and bottom, return off a paddle or score a goal.
void BallTick(GameState& game, ui::Form1& form);

// PaddleMove tick: each paddle one unit towards its held key, within the field.
void PaddleTick(const GameState& game, ui::Form1& form);

// Whether a PaddleMove tick now would move a paddle: exactly one of its keys held, and room to
// move that way. While it is false the tick changes nothing, and a window may sleep through it.
bool PaddlesCanMove(const GameState& game, const ui::Form1& form);

// Key pressed (auto-repeat included): sets the held flags, except during a goal pause.
void KeyDown(GameState& game, std::uint16_t keyCode);

// Key released: clears the held flags; Enter during a goal pause ends the pause.
void KeyUp(GameState& game, std::uint16_t keyCode);

// Enter released in a goal pause: the next kick-off in a new window, or the winner and the end.
void ConfirmGoal(const GameState& game);
