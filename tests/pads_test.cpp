/*
 * Feeds scripted pad events to the translator from pads to keys and compares the key changes that
 * each event returns, in order. The expected changes depend on what the pad held before, so the
 * steps of a script only make sense in sequence. Further on, the changes pass through the held-key
 * record, which merges them with the keyboard, and from there into a game on a headless window.
 * The remaining tests cover the stick's thresholds, the conversion of XInput's axis, the timing of
 * reads and the winner's box.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game.h"
#include "ui/headless/headless.h"
#include "ui/held_keys.h"
#include "ui/pads.h"

namespace {

using ui::KeySource;
using ui::PadKey;
using ui::Pads;
using ui::PadState;

// A source stands for the player, not for the device: pad 3 reports as kRight when it is the
// second to connect, whatever its id.
constexpr KeySource kLeft = KeySource::FirstPad;
constexpr KeySource kRight = KeySource::SecondPad;

PadKey Press(KeySource source, std::uint16_t key) { return {PadKey::Press, source, key}; }
PadKey Release(KeySource source, std::uint16_t key) { return {PadKey::Release, source, key}; }
// The key is 0 because a let-go names none: it drops whatever the source still holds, which the
// held-key record knows.
PadKey LetGo(KeySource source) { return {PadKey::LetGo, source, 0}; }

constexpr PadState kNothing{};
constexpr PadState kDpadUp{.DpadUp = true};
constexpr PadState kDpadDown{.DpadDown = true};
constexpr PadState kDpadBoth{.DpadUp = true, .DpadDown = true};
constexpr PadState kSouth{.South = true};
constexpr PadState kStart{.Start = true};
constexpr PadState kSouthAndStart{.South = true, .Start = true};
// Negative travel is up and positive is down, so Stick(-1) presses W and Stick(1) presses S for
// the left player.
PadState Stick(double y) { return {.StickY = y}; }

// One step of a script: a pad connects, goes, reports its state, or the held directions are
// repeated; and the key changes that come of it.
struct Step {
  // Only Update reads State, and Repeat reads neither State nor Pad; the scripts fill those places
  // with {} and 0.
  enum { Connect, Disconnect, Update, Repeat } Kind;
  ui::PadId Pad;
  PadState State;
  // Compared as a whole vector, so the order counts: a reversal must give the release before the
  // press.
  std::vector<PadKey> Changes;
};

// Connect returns nothing to compare, so a Connect step has to expect an empty list; what the new
// pad does shows in the steps after it.
std::vector<PadKey> Apply(Pads& pads, const Step& step) {
  switch (step.Kind) {
  case Step::Connect: pads.Connect(step.Pad); return {};
  case Step::Disconnect: return pads.Disconnect(step.Pad);
  case Step::Update: return pads.Update(step.Pad, step.State);
  case Step::Repeat: return pads.Repeat();
  }
  return {};
}

struct Script {
  const char* Name;
  std::vector<Step> Steps;
};

// Each script starts with its own Pads, so none inherits connected pads or held keys from another.
// EXPECT_EQ lets the script go on after a mismatch, so look at the first failing step: later ones
// may only follow from it.
void Play(const Script& script) {
  Pads pads;
  for (std::size_t i = 0; i < script.Steps.size(); ++i)
    EXPECT_EQ(Apply(pads, script.Steps[i]), script.Steps[i].Changes)
        << script.Name << ", step " << i;
}

// The ids are deliberately out of order (7 before 3) to show that arrival decides the player.
// While pad 3 waits, its updates return nothing but are remembered: when pad 1 goes, the result is
// LetGo(kLeft) and then Press(kLeft, Key::S). The let-go must come first, since it drops
// everything the source holds and would otherwise take the new press with it.
TEST(Pads, PlayersInTheOrderThePadsCame) {
  const Script scripts[] = {
      {"one pad plays the left paddle",
       {{Step::Connect, 7, {}, {}},
        {Step::Update, 7, kDpadUp, {Press(kLeft, Key::W)}},
        {Step::Update, 7, kNothing, {Release(kLeft, Key::W)}},
        {Step::Update, 7, kDpadDown, {Press(kLeft, Key::S)}}}},
      {"the second pad plays the right paddle",
       {{Step::Connect, 7, {}, {}},
        {Step::Connect, 3, {}, {}},
        {Step::Update, 3, kDpadUp, {Press(kRight, Key::Up)}},
        {Step::Update, 3, kDpadDown, {Release(kRight, Key::Up), Press(kRight, Key::Down)}},
        {Step::Update, 7, kDpadDown, {Press(kLeft, Key::S)}}}},
      {"a pad whose arrival is seen twice is one pad",
       {{Step::Connect, 7, {}, {}},
        {Step::Connect, 7, {}, {}},
        {Step::Connect, 3, {}, {}},
        {Step::Update, 3, kDpadUp, {Press(kRight, Key::Up)}}}},
      {"a third pad waits, then takes the player that comes free with what it holds",
       {{Step::Connect, 1, {}, {}},
        {Step::Connect, 2, {}, {}},
        {Step::Connect, 3, {}, {}},
        {Step::Update, 1, kDpadUp, {Press(kLeft, Key::W)}},
        {Step::Update, 3, kDpadDown, {}},
        {Step::Disconnect, 1, {}, {LetGo(kLeft), Press(kLeft, Key::S)}},
        {Step::Update, 3, kNothing, {Release(kLeft, Key::S)}}}},
      {"a pad plugged in during play takes the first free player",
       {{Step::Connect, 1, {}, {}},
        {Step::Connect, 2, {}, {}},
        {Step::Disconnect, 1, {}, {LetGo(kLeft)}},
        {Step::Connect, 4, {}, {}},
        {Step::Update, 4, kDpadUp, {Press(kLeft, Key::W)}},
        {Step::Update, 2, kDpadUp, {Press(kRight, Key::Up)}}}},
      {"the right player's pad gone, the left one stays",
       {{Step::Connect, 1, {}, {}},
        {Step::Connect, 2, {}, {}},
        {Step::Update, 2, kDpadDown, {Press(kRight, Key::Down)}},
        {Step::Disconnect, 2, {}, {LetGo(kRight)}},
        {Step::Update, 1, kDpadDown, {Press(kLeft, Key::S)}}}},
      {"a waiting pad gone, or one never seen: nothing changes",
       {{Step::Connect, 1, {}, {}},
        {Step::Connect, 2, {}, {}},
        {Step::Connect, 3, {}, {}},
        {Step::Disconnect, 3, {}, {}},
        {Step::Disconnect, 9, {}, {}},
        {Step::Update, 9, kDpadUp, {}}}},
  };
  for (const Script& script : scripts)
    Play(script);
}

// Where one update changes both a direction and Enter, the direction comes first, for presses and
// releases alike. Opposite directions cancel even when they come from different controls, as with
// D-pad down and the stick at -1. A repeat lists the left player's direction before the right's,
// and yields nothing when no direction is held.
TEST(Pads, DirectionsAndEnter) {
  const Script scripts[] = {
      {"both directions at once hold nothing",
       {{Step::Connect, 1, {}, {}},
        {Step::Update, 1, kDpadBoth, {}},
        {Step::Update, 1, kDpadUp, {Press(kLeft, Key::W)}},
        {Step::Update, 1, kDpadBoth, {Release(kLeft, Key::W)}},
        {Step::Update, 1, {.DpadDown = true, .StickY = -1}, {}}}},
      {"the D-pad and the stick the same way are one hold",
       {{Step::Connect, 1, {}, {}},
        {Step::Update, 1, {.DpadUp = true, .StickY = -1}, {Press(kLeft, Key::W)}},
        {Step::Update, 1, Stick(-1), {}},
        {Step::Update, 1, kNothing, {Release(kLeft, Key::W)}}}},
      {"south and Start are one Enter, released when neither is down",
       {{Step::Connect, 1, {}, {}},
        {Step::Update, 1, kSouth, {Press(kLeft, Key::Enter)}},
        {Step::Update, 1, kSouthAndStart, {}},
        {Step::Update, 1, kStart, {}},
        {Step::Update, 1, kNothing, {Release(kLeft, Key::Enter)}},
        {Step::Update, 1, kStart, {Press(kLeft, Key::Enter)}}}},
      {"the right player's Enter comes from its own source",
       {{Step::Connect, 1, {}, {}},
        {Step::Connect, 2, {}, {}},
        {Step::Update, 2, kSouth, {Press(kRight, Key::Enter)}},
        {Step::Update, 2, kNothing, {Release(kRight, Key::Enter)}}}},
      {"held directions repeat their press; Enter does not",
       {{Step::Connect, 1, {}, {}},
        {Step::Connect, 2, {}, {}},
        {Step::Repeat, 0, {}, {}},
        {Step::Update,
         1,
         {.DpadUp = true, .South = true},
         {Press(kLeft, Key::W), Press(kLeft, Key::Enter)}},
        {Step::Update, 2, kDpadDown, {Press(kRight, Key::Down)}},
        {Step::Repeat, 0, {}, {Press(kLeft, Key::W), Press(kRight, Key::Down)}},
        {Step::Update, 1, kNothing, {Release(kLeft, Key::W), Release(kLeft, Key::Enter)}},
        {Step::Repeat, 0, {}, {Press(kRight, Key::Down)}}}},
  };
  for (const Script& script : scripts)
    Play(script);
}

// The stick's travel, one poll after another, and what the paddle's key does at each.
TEST(Pads, TheStickHoldsPastHalfItsTravelWithHysteresis) {
  struct Poll {
    double StickY;
    std::vector<PadKey> Changes;
  };
  // One pad goes through all the rows, so a row's result depends on those above it: 0.45 keeps S
  // held after 0.51, but presses nothing after 0.39. Moving or removing a row can change what the
  // next ones should expect.
  const std::vector<Poll> polls = {
      {0.3, {}},
      {0.5, {}}, // half: not past it
      {0.51, {Press(kLeft, Key::S)}},
      {0.45, {}}, // back under half, above the let-go mark: still held
      {0.55, {}},
      {0.4, {}},
      {0.39, {Release(kLeft, Key::S)}},
      {0.45, {}}, // above the let-go mark but not past half again: not held
      {-0.45, {}},
      {-0.6, {Press(kLeft, Key::W)}},
      {-0.42, {}},
      {-0.38, {Release(kLeft, Key::W)}},
      {-1, {Press(kLeft, Key::W)}},
      {1, {Release(kLeft, Key::W), Press(kLeft, Key::S)}}, // flung across in one poll
  };
  Pads pads;
  pads.Connect(1);
  for (const Poll& poll : polls)
    EXPECT_EQ(pads.Update(1, Stick(poll.StickY)), poll.Changes) << "stick at " << poll.StickY;
}

// XInput's thumb axis, up positive and one step longer downwards, as the stick's travel.
TEST(Pads, AnXInputThumbIsStickTravelWithinItsEnds) {
  struct Case {
    std::int16_t Thumb;
    double StickY;
  };
  // Up is positive on the thumb axis and negative in StickY, so the sign flips. Dividing by 32767
  // makes 32767 exactly -1, but would take -32768 to about 1.00003, which is why that row asks for
  // 1.
  const Case cases[] = {
      {-32768, 1}, // the extra step down is full travel, not more
      {-32767, 1},
      {-16384, 16384 / 32767.0},
      {-1, 1 / 32767.0},
      {0, 0},
      {1, -1 / 32767.0},
      {16384, -16384 / 32767.0},
      {32767, -1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ui::ThumbStickY(c.Thumb), c.StickY) << "thumb at " << c.Thumb;
}

TEST(Pads, EveryXInputThumbValueIsWithinTheStickTravel) {
  // Starts above the largest allowed travel, so that the first comparison with it holds.
  double last = 2;
  // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
  for (int thumb = -32768; thumb <= 32767; ++thumb) {
    const double y = ui::ThumbStickY(static_cast<std::int16_t>(thumb));
    // ASSERT stops at the first bad value, where EXPECT could print tens of thousands of failures.
    ASSERT_GE(y, -1) << "thumb at " << thumb;
    ASSERT_LE(y, 1) << "thumb at " << thumb;
    // Equal neighbours are allowed, as -32768 and -32767 both give 1.
    ASSERT_LE(y, last) << "thumb at " << thumb << ": pushed further up, the stick went down";
    last = y;
  }
}

TEST(Pads, ThroughTheHeldKeysTheKeyboardAndThePadAreOneInput) {
  using ui::GameKey;
  ui::HeldKeys held;
  // Release returns true only when no other source holds the key, and each keyboard release in
  // this test happens while the pad holds it too. The lambda must return void, because a failing
  // ASSERT leaves it with a plain return.
  const auto keyboard = [&held](bool down, std::uint16_t key) {
    if (down) {
      held.Press(KeySource::Keyboard, key);
      return;
    }
    ASSERT_FALSE(held.Release(KeySource::Keyboard, key)) << "the pad still holds it";
  };
  EXPECT_EQ(ui::Through(held, Press(kLeft, Key::W)), (std::vector<GameKey>{{true, Key::W}}));
  keyboard(true, Key::W);
  // The keyboard went down on W in between, so the pad's release produces no event for the game.
  EXPECT_EQ(ui::Through(held, Release(kLeft, Key::W)), std::vector<GameKey>{});
  // The pad takes W again while the keyboard holds it, and Enter besides, so that the let-go below
  // has one key of each sort to drop.
  ui::Through(held, Press(kLeft, Key::W));
  ui::Through(held, Press(kLeft, Key::Enter));
  keyboard(false, Key::W);
  // Unplugged: what only the pad held goes up, Enter without a KeyUp (no kick-off from an unplug).
  EXPECT_EQ(ui::Through(held, LetGo(kLeft)), (std::vector<GameKey>{{false, Key::W}}));
  // The first let-go emptied the source, so a second one finds nothing to release.
  EXPECT_EQ(ui::Through(held, LetGo(kLeft)), std::vector<GameKey>{});
}

// The game through a pad on the headless window.
class PadGame {
public:
  // Pads ignores updates from a pad that never connected, so the connection has to come before any
  // Pad call.
  PadGame() { pads_.Connect(kPad); }
  void Pad(const PadState& state) { Send(pads_.Update(kPad, state)); }
  // Stands for the passing of a poll with the pad unchanged: only held directions are sent again,
  // as a keyboard's auto-repeat would do.
  void Poll() { Send(pads_.Repeat()); }
  void Unplug() { Send(pads_.Disconnect(kPad)); }
  headless::HeadlessWindow& Window() { return window_; }
  float Left() { return window_.Form().Paddle[0].Top; }

private:
  static constexpr ui::PadId kPad = 1;
  // One change can become no event, when another source holds the key, or several, when a let-go
  // drops more than one key. They reach the window in the order given.
  void Send(const std::vector<PadKey>& changes) {
    for (const PadKey& change : changes) {
      for (const ui::GameKey& key : ui::Through(held_, change))
        key.Down ? window_.Press(key.Key) : window_.Release(key.Key);
    }
  }
  headless::HeadlessWindow window_;
  // Kept for the whole game, since a release or let-go is worked out from the presses that went
  // through here earlier.
  ui::HeldKeys held_;
  Pads pads_;
};

TEST(Pads, ADirectionHeldAcrossAGoalMovesThePaddleAgainAfterTheKickOff) {
  PadGame game;
  game.Pad(kDpadUp);
  // The limit of 100 ticks, ten seconds of game time, makes a game without a goal fail at the
  // assertion below instead of looping for ever.
  for (int tick = 0; tick < 100 && !game.Window().Game().GoalPending; ++tick) {
    game.Window().Advance(100);
    game.Poll();
  }
  ASSERT_TRUE(game.Window().Game().GoalPending);
  // Up stays down in this state and the next, so Pads reports only Enter's press and release. No
  // fresh W reaches the game before the kick-off.
  game.Pad({.DpadUp = true, .South = true});
  game.Pad(kDpadUp); // A's release ends the pause: the next kick-off
  ASSERT_FALSE(game.Window().Game().GoalPending);
  const float kickOff = game.Left();
  game.Window().Advance(100);
  EXPECT_EQ(game.Left(), kickOff) << "the goal forgot the held flag, as for a held key";
  // The repeat sends W's press again, which sets the paddle moving: 10 units up in the following
  // 100 ms.
  game.Poll();
  game.Window().Advance(100);
  EXPECT_EQ(game.Left(), kickOff - 10);
}

TEST(Pads, UnpluggedWhileHoldingADirectionThePaddleStops) {
  PadGame game;
  game.Pad({.DpadDown = true, .South = true});
  game.Window().Advance(50);
  EXPECT_EQ(game.Left(), 85);
  game.Unplug();
  // Had the unplug left the key down, the paddle would go on past 85 in these 50 ms, as it moved
  // in the 50 before.
  game.Window().Advance(50);
  EXPECT_EQ(game.Left(), 85);
  // A kick-off creates a new window, so a count of one shows that the Enter held at the unplug
  // started none.
  EXPECT_EQ(game.Window().Count(headless::Entry::Kind::Created), 1);
}

// The pads' reads on a backend's clock: due every kPadPollMs from the last read, however late
// that one came, and at once after a pad came.
TEST(Pads, ThePadsAreReadEveryPollIntervalAndAtOnceWhenOneComes) {
  // The moments in the table are written out for an interval of 10, so a changed constant stops
  // the build here rather than failing rows one by one.
  static_assert(ui::kPadPollMs == 10);
  struct PollStep {
    // For PadCame only Next is checked; the Due value in such a row is a filler.
    enum { Look, PadCame } Kind;
    std::int64_t Now;
    bool Due = false;      // Look: whether the pads are read now
    std::int64_t Next = 0; // the next read's moment after the step
  };
  struct Case {
    const char* Name;
    std::vector<PollStep> Steps;
  };
  // The late read shows the rule in numbers: due at 510 but looked at in 537, it sets the next to
  // 547, not to 520 or 540, so missed reads are not made up. A pad arriving at 503 pulls the next
  // read from 510 to 503, and that read starts a new interval ending at 513.
  const Case cases[] = {
      {"the first look reads them", {{PollStep::Look, 500, true, 510}}},
      {"then every 10 ms",
       {{PollStep::Look, 500, true, 510},
        {PollStep::Look, 505, false, 510},
        {PollStep::Look, 509, false, 510},
        {PollStep::Look, 510, true, 520}}},
      {"a late read puts off the next",
       {{PollStep::Look, 500, true, 510},
        {PollStep::Look, 537, true, 547},
        {PollStep::Look, 546, false, 547}}},
      {"a pad that came is read at the next look",
       {{PollStep::Look, 500, true, 510},
        {PollStep::PadCame, 503, false, 503},
        {PollStep::Look, 503, true, 513},
        {PollStep::Look, 504, false, 513}}},
  };
  for (const Case& c : cases) {
    ui::PadPoll poll;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const PollStep& step = c.Steps[i];
      if (step.Kind == PollStep::Look) {
        // Asking is not free of effect: a true answer also moves Next on by the interval, so each
        // look must call Due just once.
        EXPECT_EQ(poll.Due(step.Now), step.Due) << c.Name << ", step " << i;
      } else {
        poll.Soon(step.Now);
      }
      EXPECT_EQ(poll.Next(), step.Next) << c.Name << ", step " << i;
    }
  }
}

// The winner's box and the pads: only a pad's Enter pressed and released while the box is up
// is its OK.
TEST(Pads, AtTheWinnersBoxOnlyEnterPressedAndReleasedIsOk) {
  using ui::GameKey;
  constexpr GameKey kEnterDown{true, Key::Enter}, kEnterUp{false, Key::Enter};
  struct BoxStep {
    // Within BoxStep the enumerator Key hides the key codes of the same name; outside it,
    // Key::Enter still means the code.
    enum { Open, Close, Key } Kind;
    GameKey Event = {};
    bool Ok = false;
  };
  struct Case {
    const char* Name;
    std::vector<BoxStep> Steps;
  };
  // An OK needs both halves within one showing of the box. A press from before Open, or from an
  // earlier box since closed, must not pair with a release in the present one.
  const Case cases[] = {
      {"Enter pressed and released",
       {{BoxStep::Open}, {BoxStep::Key, kEnterDown}, {BoxStep::Key, kEnterUp, true}}},
      {"an Enter held from before the box is no OK when let go",
       {{BoxStep::Key, kEnterDown}, {BoxStep::Open}, {BoxStep::Key, kEnterUp}}},
      {"nor one pressed before the box of an earlier one",
       {{BoxStep::Open},
        {BoxStep::Key, kEnterDown},
        {BoxStep::Close},
        {BoxStep::Open},
        {BoxStep::Key, kEnterUp}}},
      {"the directions are nothing there",
       {{BoxStep::Open},
        {BoxStep::Key, {true, Key::W}},
        {BoxStep::Key, {false, Key::W}},
        {BoxStep::Key, {true, Key::Down}},
        {BoxStep::Key, {false, Key::Down}}}},
      {"Enter's press and release with no box up",
       {{BoxStep::Key, kEnterDown},
        {BoxStep::Key, kEnterUp},
        {BoxStep::Open},
        {BoxStep::Close},
        {BoxStep::Key, kEnterDown},
        {BoxStep::Key, kEnterUp}}},
  };
  for (const Case& c : cases) {
    ui::PadsAtBox box;
    // The test's own record of whether the box is showing, checked against Up after every step,
    // key events included.
    bool up = false;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const BoxStep& step = c.Steps[i];
      switch (step.Kind) {
      case BoxStep::Open:
        box.Open();
        up = true;
        break;
      case BoxStep::Close:
        box.Close();
        up = false;
        break;
      // Key events are passed on even when no box is up, where the answer must be false.
      case BoxStep::Key: EXPECT_EQ(box.Ok(step.Event), step.Ok) << c.Name << ", step " << i; break;
      }
      EXPECT_EQ(box.Up(), up) << c.Name << ", step " << i;
    }
  }
}

} // namespace
