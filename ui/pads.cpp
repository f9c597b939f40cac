/*
 * Turns pad states into key presses and releases, one key source per player. Connect and
 * Disconnect hand out players; Update records what a pad asks for, and Settle compares that with
 * what was already pressed and returns only the differences. Those changes go through Through,
 * which applies them to the shared HeldKeys and yields the game's key events. PadPoll paces the
 * reading, and PadsAtBox picks an OK out of the resulting events while the box is up.
 */
#include "ui/pads.h"

#include <algorithm>
#include <optional>

#include "game/game.h"
#include "ui/paddles.h"

namespace ui {

namespace {

// The pads' sources, by player: the first pad connected and the second. The paddle each drives
// is ui/paddles.h's.
constexpr KeySource kPlayerSources[] = {KeySource::FirstPad, KeySource::SecondPad};

// One way of the stick, with hysteresis: held past kStickHold, let go under kStickLetGo.
bool StickHolds(bool held, double travel) {
  return held ? travel >= kStickLetGo : travel > kStickHold;
}

} // namespace

double ThumbStickY(std::int16_t thumbLY) {
  // The negation happens in int, so -32768 becomes 32768 without overflow; 32768 / 32767 is just
  // over 1, which the clamp brings back to 1.
  constexpr double kTravel = 32767.0;
  return std::clamp(-thumbLY / kTravel, -1.0, 1.0);
}

void Pads::Connect(PadId pad) {
  // Connecting a known pad again changes nothing: it keeps its player and its held keys.
  if (Find(pad)) return;
  Pad& added = pads_.emplace_back(Pad{pad});
  for (int player = 0; player < kPlayers; ++player) {
    if (!PlayerTaken(player)) {
      added.Player = player;
      break;
    }
  }
}

std::vector<PadKey> Pads::Disconnect(PadId pad) {
  Pad* gone = Find(pad);
  if (!gone) return {};
  // Copied before the erase, which leaves `gone` pointing at another pad or past the end.
  const int player = gone->Player;
  pads_.erase(pads_.begin() + (gone - pads_.data()));
  if (player == kNoPlayer) return {};

  // LetGo has to come first: the successor presses through the same source, and a later ReleaseAll
  // would drop its new keys too.
  std::vector<PadKey> changes{{PadKey::LetGo, kPlayerSources[player], 0}};
  auto waiting =
      std::find_if(pads_.begin(), pads_.end(), [](const Pad& p) { return p.Player == kNoPlayer; });
  if (waiting != pads_.end()) {
    waiting->Player = player;
    // A waiting pad has pressed nothing yet, but Update kept its wants current, so this yields
    // presses for whatever it holds now.
    const std::vector<PadKey> taken = Settle(*waiting);
    changes.insert(changes.end(), taken.begin(), taken.end());
  }
  return changes;
}

std::vector<PadKey> Pads::Update(PadId id, const PadState& state) {
  Pad* pad = Find(id);
  if (!pad) return {};
  // With travel at 0.45, a direction already held stays held, while one not yet held stays off
  // until travel exceeds 0.5.
  pad->StickUp = StickHolds(pad->StickUp, -state.StickY);
  pad->StickDown = StickHolds(pad->StickDown, state.StickY);
  const bool up = state.DpadUp || pad->StickUp;
  const bool down = state.DpadDown || pad->StickDown;
  pad->WantUp = up && !down; // both at once hold nothing
  pad->WantDown = down && !up;
  pad->WantEnter = state.South || state.Start;
  if (pad->Player == kNoPlayer) return {};
  return Settle(*pad);
}

// Reads the Held flags, so only directions Settle has already pressed are repeated; Enter is left
// out, so holding it gives a single press.
std::vector<PadKey> Pads::Repeat() const {
  std::vector<PadKey> presses;
  for (const Pad& pad : pads_) {
    if (pad.Player == kNoPlayer) continue;
    const KeySource source = kPlayerSources[pad.Player];
    const std::optional<PaddleKeys> keys = KeysOf(source);
    if (!keys) continue;
    if (pad.HeldUp) presses.push_back({PadKey::Press, source, keys->Up});
    if (pad.HeldDown) presses.push_back({PadKey::Press, source, keys->Down});
  }
  return presses;
}

bool Pads::Has(PadId pad) const {
  return std::any_of(pads_.begin(), pads_.end(), [pad](const Pad& p) { return p.Id == pad; });
}

Pads::Pad* Pads::Find(PadId pad) {
  auto found =
      std::find_if(pads_.begin(), pads_.end(), [pad](const Pad& p) { return p.Id == pad; });
  return found == pads_.end() ? nullptr : &*found;
}

bool Pads::PlayerTaken(int player) const {
  return std::any_of(pads_.begin(), pads_.end(),
                     [player](const Pad& p) { return p.Player == player; });
}

// The pad must have a player, since Player indexes kPlayerSources; callers check or assign it
// first.
std::vector<PadKey> Pads::Settle(Pad& pad) {
  const KeySource source = kPlayerSources[pad.Player];
  // A player whose source drives no paddle has its Enter only.
  const std::optional<PaddleKeys> keys = KeysOf(source);
  struct Line {
    bool Pad::*Held;
    bool Pad::*Want;
    std::optional<std::uint16_t> Key;
  };
  const Line lines[] = {
      {&Pad::HeldUp, &Pad::WantUp, keys ? std::optional(keys->Up) : std::nullopt},
      {&Pad::HeldDown, &Pad::WantDown, keys ? std::optional(keys->Down) : std::nullopt},
      {&Pad::HeldEnter, &Pad::WantEnter, Key::Enter}};
  std::vector<PadKey> changes;
  // Releases first: a stick swung from up to down lets go of Up before it holds Down.
  for (const Line& line : lines) {
    if (line.Key && pad.*line.Held && !(pad.*line.Want)) {
      changes.push_back({PadKey::Release, source, *line.Key});
      pad.*line.Held = false;
    }
  }
  for (const Line& line : lines) {
    if (line.Key && !(pad.*line.Held) && pad.*line.Want) {
      changes.push_back({PadKey::Press, source, *line.Key});
      pad.*line.Held = true;
    }
  }
  return changes;
}

std::vector<GameKey> Through(HeldKeys& held, const PadKey& change) {
  switch (change.Kind) {
  case PadKey::Press: held.Press(change.Source, change.Key); return {{true, change.Key}};
  case PadKey::Release:
    // A key up reaches the game only when held.Release returns true, whereas a press is always
    // passed on, repeats included.
    if (held.Release(change.Source, change.Key)) return {{false, change.Key}};
    return {};
  case PadKey::LetGo: {
    std::vector<GameKey> ups;
    for (std::uint16_t key : held.ReleaseAll(change.Source))
      ups.push_back({false, key});
    return ups;
  }
  }
  return {};
}

bool PadPoll::Due(std::int64_t now) {
  if (now < next_) return false;
  // Counted from `now`, not from the missed moment: a read due at 10 but made at 25 sets the next
  // to 35, with no burst to catch up.
  next_ = now + kPadPollMs;
  return true;
}

void PadsAtBox::Open() {
  up_ = true;
  enterDown_ = false;
}

bool PadsAtBox::Ok(const GameKey& key) {
  if (!up_ || key.Key != Key::Enter) return false;
  if (key.Down) {
    enterDown_ = true;
    return false;
  }
  // True only if a press arrived since Open, which clears the flag.
  return enterDown_;
}

} // namespace ui
