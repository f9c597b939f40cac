/*
 * Turns the choices of the seated opponents into game keys for the window to deliver. Look shows
 * each player the picture and notes when a pause began; NextWake and Wake count from that moment,
 * DismissBox from the one BoxUp stored. Key changes pass through the caller's HeldKeys, so the
 * returned keys must be delivered in order.
 */
#include "ui/computer.h"

#include "game/game.h"
#include "ui/paddles.h"

namespace ui {

namespace {

// Each of the computer's players has a start of its own, so that two of them in one match
// judge differently.
constexpr std::uint64_t SeedOf(int paddle) {
  return Opponent::kStartSeed + static_cast<std::uint64_t>(paddle);
}

// Order matters: each change updates `held` before the next is put through it, and one change may
// yield several keys or none.
std::vector<GameKey> ThroughAll(HeldKeys& held, const std::vector<PadKey>& changes) {
  std::vector<GameKey> keys;
  for (const PadKey& change : changes) {
    for (const GameKey& key : Through(held, change))
      keys.push_back(key);
  }
  return keys;
}

} // namespace

Computer::Computer(const Options& options) : chosen_(options) { TakeSeats(); }

// Reads chosen_, so that must be set first. Both players are emptied before any is seated, or one
// would keep playing a seat the new options leave free.
void Computer::TakeSeats() {
  SeatComputer(chosen_.Computer);
  const bool left = chosen_.Computer == Seat::Left || chosen_.Computer == Seat::Both;
  const bool right = chosen_.Computer == Seat::Right || chosen_.Computer == Seat::Both;
  players_[0].reset();
  players_[1].reset();
  if (left) players_[0].emplace(kLeftPaddle, chosen_.Skill, SeedOf(kLeftPaddle));
  if (right) players_[1].emplace(kRightPaddle, chosen_.Skill, SeedOf(kRightPaddle));
  pausedSince_.reset();
  boxSince_.reset();
}

std::vector<GameKey> Computer::Choose(const Options& options, HeldKeys& held) {
  std::vector<GameKey> keys;
  // The bound counts on Guest being the last KeySource: a source added after it would keep its
  // keys.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(KeySource::Guest); ++i) {
    for (std::uint16_t key : held.ReleaseAll(static_cast<KeySource>(i)))
      keys.push_back({false, key});
  }
  chosen_ = options;
  TakeSeats();
  return keys;
}

std::vector<GameKey> Computer::Look(std::int64_t now, const Picture& picture, bool paused,
                                    HeldKeys& held) {
  // Only the first paused Look sets the moment; later ones must not push the Enter back.
  if (!paused) {
    pausedSince_.reset();
  } else if (!pausedSince_) {
    pausedSince_ = now;
  }
  std::vector<PadKey> changes;
  for (std::optional<Opponent>& player : players_) {
    if (!player) continue;
    for (const OpponentKey& key : player->Look(now, picture)) {
      changes.push_back(
          {key.Press ? PadKey::Press : PadKey::Release, KeySource::Computer, key.Key});
    }
  }
  return ThroughAll(held, changes);
}

std::optional<std::int64_t> Computer::NextWake() const {
  if (chosen_.Computer != Seat::Both) return std::nullopt;
  if (boxSince_) return *boxSince_ + kBoxUpMs;
  if (pausedSince_) return *pausedSince_ + kEnterAfterGoalMs;
  return std::nullopt;
}

// A pause noted at 500 gives nothing at 2499 and Enter at 2500; waking too early leaves the pause
// noted for another try.
std::vector<GameKey> Computer::Wake(std::int64_t now, HeldKeys& held) {
  if (chosen_.Computer != Seat::Both || boxSince_ || !pausedSince_ ||
      now < *pausedSince_ + kEnterAfterGoalMs) {
    return {};
  }
  pausedSince_.reset(); // once a pause
  return ThroughAll(held, {{PadKey::Press, KeySource::Computer, Key::Enter},
                           {PadKey::Release, KeySource::Computer, Key::Enter}});
}

void Computer::BoxUp(std::int64_t now) {
  if (chosen_.Computer == Seat::Both) boxSince_ = now;
}

bool Computer::DismissBox(std::int64_t now) const {
  return boxSince_ && now >= *boxSince_ + kBoxUpMs;
}

} // namespace ui
