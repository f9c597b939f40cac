/*
 * Keeps one record per game key with a flag for each source, so that a release can tell whether
 * another source still has the key down. ReleaseAll and Regain work through Release and Press,
 * which are the only places where the records change.
 */
#include "ui/held_keys.h"

#include <algorithm>

#include "game/game.h"
#include "ui/paddles.h"

namespace ui {

namespace {
std::size_t Index(KeySource source) { return static_cast<std::size_t>(source); }
} // namespace

void HeldKeys::Press(KeySource source, std::uint16_t key) {
  auto hold =
      std::find_if(holds_.begin(), holds_.end(), [key](const Hold& h) { return h.Key == key; });
  if (hold == holds_.end()) hold = holds_.insert(holds_.end(), Hold{key, {}});
  hold->By[Index(source)] = true;
}

bool HeldKeys::Release(KeySource source, std::uint16_t key) {
  auto hold =
      std::find_if(holds_.begin(), holds_.end(), [key](const Hold& h) { return h.Key == key; });
  if (hold == holds_.end()) return true; // nothing holds it: the release is the game's as it came
  hold->By[Index(source)] = false;
  const bool stillHeld = std::any_of(hold->By.begin(), hold->By.end(), [](bool by) { return by; });
  if (!stillHeld) holds_.erase(hold);
  // With Keyboard and FirstPad both on W, the first release gives false and the second true; with
  // Enter both give true.
  return !stillHeld || key == Key::Enter;
}

std::vector<std::uint16_t> HeldKeys::ReleaseAll(KeySource source) {
  std::vector<std::uint16_t> released;
  std::vector<std::uint16_t> held;
  for (const Hold& hold : holds_) {
    if (hold.By[Index(source)]) held.push_back(hold.Key);
  }
  // The keys are gathered first because Release may erase from holds_, which would invalidate a
  // loop running over it.
  for (std::uint16_t key : held) {
    if (Release(source, key) && key != Key::Enter) released.push_back(key);
  }
  return released;
}

std::vector<std::uint16_t> HeldKeys::Regain(KeySource source,
                                            const std::function<bool(std::uint16_t)>& down) {
  std::vector<std::uint16_t> pressed;
  for (std::uint16_t key : KeyboardMovementKeys()) {
    if (!down(key)) continue;
    Press(source, key);
    pressed.push_back(key);
  }
  return pressed;
}

} // namespace ui
