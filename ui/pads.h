// Controllers as the game's keys: which player each pad plays, and the key presses and releases
// its D-pad, left stick, south button and Start make. The same for every backend: a backend
// reads its pads' states in its own way, feeds them here, and sends what comes back through its
// HeldKeys (ui/held_keys.h) to KeyDown and KeyUp.
//
// The first pad connected plays the left paddle (W and S), the second the right (Up and Down);
// with one pad, the right player keeps the arrow keys. A pad connected while both players have
// one waits, and takes the first player that comes free. Up or Down is held by the D-pad or by
// the left stick past half its travel (with hysteresis); both directions at once hold nothing.
// The south button and Start are Enter.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/held_keys.h"

namespace ui {

// A pad as the platform names it while it is connected: an SDL instance id, an XInput user
// index, a Gamepad index.
using PadId = std::int64_t;

// What the mapping reads of a pad.
struct PadState {
  bool DpadUp = false;
  bool DpadDown = false;
  double StickY = 0;  // the left stick's vertical travel, -1 (full up) to 1 (full down)
  bool South = false; // A, or Cross
  bool Start = false;
};

// What a pad does to the keys: its player's source presses or releases a key, or lets go of
// everything it held (the pad went away).
struct PadKey {
  enum Change : std::uint8_t { Press, Release, LetGo } Kind;
  KeySource Source;
  std::uint16_t Key; // not used by LetGo
  friend bool operator==(const PadKey&, const PadKey&) = default;
};

// A key event for the game: KeyDown (Down) or KeyUp.
struct GameKey {
  bool Down;
  std::uint16_t Key;
  friend bool operator==(const GameKey&, const GameKey&) = default;
};

// Stick travel past which a direction is held, and back under which it is let go again.
inline constexpr double kStickHold = 0.5;
inline constexpr double kStickLetGo = 0.4;

// XInput's left thumb value (-32768 to 32767, up positive) as PadState's StickY (-1 full up to
// 1 full down). The axis runs one step further down than up: that step is full travel too.
double ThumbStickY(std::int16_t thumbLY);

class Pads {
public:
  // A pad came, or was there at the start. It plays the first free player, if there is one.
  // Nothing is pressed until its first Update.
  void Connect(PadId pad);

  // A pad went away: its player lets go of what it held, and the first pad waiting for a player
  // takes that one, with what it holds now.
  std::vector<PadKey> Disconnect(PadId pad);

  // A pad's state now (read on every poll): the presses and releases since the last one.
  std::vector<PadKey> Update(PadId pad, const PadState& state);

  // The directions the pads hold, pressed again, as a held key repeats. The game forgets held
  // keys at a goal and takes no press in the pause: repeated on every poll, a direction still
  // held after the next kick-off moves its paddle again at once.
  std::vector<PadKey> Repeat() const;

  // Whether a pad is connected: only then need the backend poll.
  bool Any() const { return !pads_.empty(); }

  // Whether `pad` is one of those connected.
  bool Has(PadId pad) const;

private:
  struct Pad {
    PadId Id;
    int Player = kNoPlayer;
    bool StickUp = false, StickDown = false; // past the hysteresis, whichever way it last went
    bool WantUp = false, WantDown = false, WantEnter = false; // what the state asks for
    bool HeldUp = false, HeldDown = false, HeldEnter = false; // what was pressed for it
  };
  static constexpr int kNoPlayer = -1;
  static constexpr int kPlayers = 2;

  Pad* Find(PadId pad);
  bool PlayerTaken(int player) const;
  static std::vector<PadKey> Settle(Pad& pad); // presses and releases so that Held == Want

  std::vector<Pad> pads_; // in the order they were connected
};

// Sends a pad's key change through `held`: the game events it makes, in order.
std::vector<GameKey> Through(HeldKeys& held, const PadKey& change);

// How often the pads are read while one is connected; without one they are not read at all.
inline constexpr std::int64_t kPadPollMs = 10;

// When to read the pads next, on a backend's own millisecond clock.
class PadPoll {
public:
  // Whether the pads are due to be read at `now`; if they are, the next read is kPadPollMs on.
  bool Due(std::int64_t now);

  // A pad came: it is read at once, at the next look.
  void Soon(std::int64_t now) { next_ = now; }

  // The moment the next read is due, for a backend's wait.
  std::int64_t Next() const { return next_; }

private:
  std::int64_t next_ = 0;
};

// The pads at the winner's box. While it is up the game takes no key from them: a pad's Enter
// pressed and then released is the box's OK, and nothing else of theirs does anything. An
// Enter already down when the box came up is no OK when it is let go.
class PadsAtBox {
public:
  void Open();
  void Close() { up_ = false; }
  bool Up() const { return up_; }

  // A key event from the pads (through the held keys) while the box is up: whether it is OK.
  bool Ok(const GameKey& key);

private:
  bool up_ = false;
  bool enterDown_ = false; // a pad's Enter went down while the box was up
};

} // namespace ui
