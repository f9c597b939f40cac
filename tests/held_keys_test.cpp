#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/held_keys.h"
#include "ui/keyboard.h"

namespace {

using ui::HeldKeys;
using ui::KeySource;

// One step of a script: a source presses or releases a key, or lets go of all it holds; and the
// KeyUps the game gets for it.
struct Step {
  enum { Press, Release, ReleaseAll } Kind;
  KeySource Source;
  std::uint16_t Key;
  std::vector<std::uint16_t> KeyUps;
};

constexpr KeySource kKeyboard = KeySource::Keyboard;
constexpr KeySource kPad = KeySource::FirstPad;
constexpr KeySource kTouch = KeySource::LeftTouch;

std::vector<std::uint16_t> Apply(HeldKeys& keys, const Step& step) {
  switch (step.Kind) {
  case Step::Press: keys.Press(step.Source, step.Key); return {};
  case Step::Release:
    if (keys.Release(step.Source, step.Key)) return {step.Key};
    return {};
  case Step::ReleaseAll: return keys.ReleaseAll(step.Source);
  }
  return {};
}

TEST(HeldKeys, AKeyIsReleasedWhenNoSourceHoldsIt) {
  struct Case {
    const char* Name;
    std::vector<Step> Steps;
  };
  const Case cases[] = {
      {"one source",
       {{Step::Press, kKeyboard, Key::W, {}}, {Step::Release, kKeyboard, Key::W, {Key::W}}}},
      {"a release nothing held still reaches the game",
       {{Step::Release, kKeyboard, Key::Enter, {Key::Enter}}}},
      {"auto-repeat presses need one release",
       {{Step::Press, kKeyboard, Key::S, {}},
        {Step::Press, kKeyboard, Key::S, {}},
        {Step::Release, kKeyboard, Key::S, {Key::S}}}},
      {"pad and keyboard on one key: the last to let go releases it",
       {{Step::Press, kKeyboard, Key::W, {}},
        {Step::Press, kPad, Key::W, {}},
        {Step::Release, kKeyboard, Key::W, {}},
        {Step::Release, kPad, Key::W, {Key::W}}}},
      {"a second release from the same source does not count for another",
       {{Step::Press, kTouch, Key::W, {}},
        {Step::Press, kPad, Key::W, {}},
        {Step::Release, kTouch, Key::W, {}},
        {Step::Release, kTouch, Key::W, {}},
        {Step::Release, kPad, Key::W, {Key::W}}}},
      {"focus lost: the keyboard's movement keys, in press order; not Enter",
       {{Step::Press, kKeyboard, Key::S, {}},
        {Step::Press, kKeyboard, Key::Enter, {}},
        {Step::Press, kKeyboard, Key::Up, {}},
        {Step::ReleaseAll, kKeyboard, 0, {Key::S, Key::Up}},
        {Step::Release, kKeyboard, Key::S, {Key::S}}, // a late release passes as it always did
        {Step::Release, kKeyboard, Key::Enter, {Key::Enter}}}},
      {"focus lost: what a pad holds stays held",
       {{Step::Press, kKeyboard, Key::W, {}},
        {Step::Press, kPad, Key::W, {}},
        {Step::Press, kPad, Key::Enter, {}},
        {Step::ReleaseAll, kKeyboard, 0, {}},
        {Step::Release, kPad, Key::Enter, {Key::Enter}},
        {Step::Release, kPad, Key::W, {Key::W}}}},
      {"nothing held: nothing to release", {{Step::ReleaseAll, kPad, 0, {}}}},
      {"Enter: every release reaches the game, while another source still holds it",
       {{Step::Press, kTouch, Key::Enter, {}},
        {Step::Press, kPad, Key::Enter, {}},
        {Step::Press, kKeyboard, Key::Enter, {}},
        {Step::Release, kKeyboard, Key::Enter, {Key::Enter}},
        {Step::Release, kPad, Key::Enter, {Key::Enter}},
        {Step::ReleaseAll, kTouch, 0, {}}}}, // still forgotten without a KeyUp
  };
  for (const Case& c : cases) {
    HeldKeys keys;
    for (std::size_t i = 0; i < c.Steps.size(); ++i)
      EXPECT_EQ(Apply(keys, c.Steps[i]), c.Steps[i].KeyUps) << c.Name << ", step " << i;
  }
}

// The keyboard back, with some keys physically held: the movement keys among them are the game's
// again, as held by the keyboard (the next focus loss lets go of them); Enter and keys the game
// does not know stay out.
TEST(HeldKeys, TheKeyboardBackPressesTheMovementKeysHeldButNotEnter) {
  struct Case {
    const char* Name;
    std::vector<std::uint16_t> Down;     // physically held when the keyboard comes back
    std::vector<std::uint16_t> KeyDowns; // what the game is pressed
  };
  const Case cases[] = {
      {"W then Down", {Key::Down, Key::W}, {Key::W, Key::Down}},
      {"all four", {Key::Up, Key::S, Key::W, Key::Down}, {Key::W, Key::S, Key::Up, Key::Down}},
      {"Enter never", {Key::Enter}, {}},
      {"Enter beside S", {Key::Enter, Key::S}, {Key::S}},
      {"a key the game does not know", {'A', 0}, {}},
      {"nothing held", {}, {}},
  };
  for (const Case& c : cases) {
    HeldKeys keys;
    const auto down = [&c](std::uint16_t key) {
      return std::find(c.Down.begin(), c.Down.end(), key) != c.Down.end();
    };
    EXPECT_EQ(keys.Regain(kKeyboard, down), c.KeyDowns) << c.Name;
    EXPECT_EQ(keys.ReleaseAll(kKeyboard), c.KeyDowns) << c.Name << ": then the focus goes";
  }
}

// A window's focus, event after event: whether the keyboard coming back presses the keys still
// held (only after a loss of this window's, once), and the KeyUps of each loss.
TEST(KeyboardFocus, TheKeyboardComesBackOnlyFromALoss) {
  struct FocusStep {
    enum { Press, Lose, ComeBack, NewWindow } Kind;
    KeySource Source = kKeyboard;
    std::uint16_t Key = 0;
    bool Back = false;                   // ComeBack: whether the held keys count as pressed again
    std::vector<std::uint16_t> KeyUps{}; // Lose: what the game gets
  };
  struct Case {
    const char* Name;
    std::vector<FocusStep> Steps;
  };
  const Case cases[] = {
      {"the first focus of a window is no coming back", {{FocusStep::ComeBack}}},
      {"lost and back", {{FocusStep::Lose}, {FocusStep::ComeBack, kKeyboard, 0, true}}},
      {"back once per loss",
       {{FocusStep::Lose},
        {FocusStep::ComeBack, kKeyboard, 0, true},
        {FocusStep::ComeBack},
        {FocusStep::Lose},
        {FocusStep::ComeBack, kKeyboard, 0, true}}},
      {"lost twice, back once",
       {{FocusStep::Lose}, {FocusStep::Lose}, {FocusStep::ComeBack, kKeyboard, 0, true}}},
      {"a new window taking over from the old one presses nothing",
       {{FocusStep::Lose}, {FocusStep::NewWindow}, {FocusStep::ComeBack}}},
      {"each loss lets go of what the keyboard holds since the last, Enter without a KeyUp",
       {{FocusStep::Press, kKeyboard, Key::Up},
        {FocusStep::Press, kKeyboard, Key::Enter},
        {FocusStep::Press, kKeyboard, Key::W},
        {FocusStep::Lose, kKeyboard, 0, false, {Key::Up, Key::W}},
        {FocusStep::Lose},
        {FocusStep::ComeBack, kKeyboard, 0, true},
        {FocusStep::Press, kKeyboard, Key::S},
        {FocusStep::Lose, kKeyboard, 0, false, {Key::S}}}},
      {"what a pad holds too stays held at a loss",
       {{FocusStep::Press, kKeyboard, Key::S},
        {FocusStep::Press, kPad, Key::S},
        {FocusStep::Press, kKeyboard, Key::Down},
        {FocusStep::Lose, kKeyboard, 0, false, {Key::Down}}}},
  };
  for (const Case& c : cases) {
    HeldKeys held;
    ui::KeyboardKeys keys;
    ui::KeyboardFocus focus;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const FocusStep& step = c.Steps[i];
      switch (step.Kind) {
      case FocusStep::Press: held.Press(step.Source, step.Key); break;
      case FocusStep::Lose:
        EXPECT_EQ(focus.Lose(held, keys), step.KeyUps) << c.Name << ", step " << i;
        EXPECT_TRUE(focus.Away()) << c.Name << ", step " << i;
        break;
      case FocusStep::ComeBack:
        EXPECT_EQ(focus.ComeBack(), step.Back) << c.Name << ", step " << i;
        EXPECT_FALSE(focus.Away()) << c.Name << ", step " << i;
        break;
      case FocusStep::NewWindow: focus.NewWindow(); break;
      }
    }
  }
}

} // namespace
