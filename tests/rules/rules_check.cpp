/*
 * Plays events into a headless window and compares the outcome with a small model of the match:
 * the goals, whether a goal pause is on, the score last shown and the number of kick-offs. Apply
 * performs an event and Check then runs the rules, returning the first broken one as text, or
 * nullopt if all hold. The order of the checks matters, because CheckWindows ends a pause in the
 * model and CheckGoals begins one, and the later checks rely on that state. The events are either
 * drawn at random or decoded from bytes.
 */
#include "tests/rules/rules_check.h"

#include <cmath>

#include "game/game.h"

namespace rules {
namespace {

using headless::Entry;

// Both the random events and the decoder index this table, so a change to its order or length
// gives a stored byte input another meaning.
constexpr std::uint16_t kGameKeys[] = {Key::W, Key::S, Key::Up, Key::Down, Key::Enter};
// Indexed by the side that scored, 0 for left, and compared letter for letter with the status
// label.
constexpr const char* kGoalTexts[] = {"Left Player makes a goal! Press ENTER.",
                                      "Right Player makes a goal! Press ENTER."};
constexpr const char* kWinnerTexts[] = {"Left Player won!", "Right Player won!"};

// The outer blanks belong to the label's text: goals of 3 and 8 give " 3 : 8 ".
std::string ScoreText(const std::array<int, 2>& goals) {
  std::string text = " ";
  text += std::to_string(goals[0]);
  text += " : ";
  text += std::to_string(goals[1]);
  return text += " ";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Exact float comparison is right here, since a shape that nothing moved keeps the very same
// values.
bool Placed(const ui::Shape& a, const ui::Shape& b) { return a.Left == b.Left && a.Top == b.Top; }

} // namespace

std::string Describe(const Event& event) {
  const std::string code = std::to_string(event.Code);
  const std::string amount = std::to_string(event.Amount);
  switch (event.What) {
  case Event::Kind::Advance: return "advance " + amount + " ms";
  case Event::Kind::Stall: return "stall " + amount + " ms";
  case Event::Kind::Press: return "press " + code;
  case Event::Kind::Release: return "release " + code;
  case Event::Kind::Repeat: return "press " + code + " x" + amount;
  }
  return "?";
}

// Nine draws in ten pick a key the game knows, so that runs get somewhere; the tenth takes any
// 16-bit code, which may happen to be a game key as well.
std::uint16_t RandomEvents::AnyKey() {
  if (Below(10) != 0) return kGameKeys[Below(std::size(kGameKeys))];
  return static_cast<std::uint16_t>(Below(0x10000));
}

// One roll is tested against rising limits, so each share is the difference to the limit before:
// 40 in 100 are advances, 2 stalls, 27 presses, 27 releases and 4 repeats. Inserting a kind means
// shifting every limit after it.
Event RandomEvents::Next() {
  const std::uint64_t roll = Below(100);
  if (roll < 22) return {Event::Kind::Advance, 0, static_cast<int>(1 + Below(20))};
  if (roll < 36) return {Event::Kind::Advance, 0, static_cast<int>(21 + Below(180))};
  if (roll < 40) return {Event::Kind::Advance, 0, static_cast<int>(201 + Below(1000))};
  if (roll < 42) return {Event::Kind::Stall, 0, static_cast<int>(Below(3000))};
  if (roll < 69) return {Event::Kind::Press, AnyKey(), 0};
  if (roll < 96) return {Event::Kind::Release, AnyKey(), 0};
  return {Event::Kind::Repeat, AnyKey(), static_cast<int>(2 + Below(30))};
}

std::vector<Event> DecodeEvents(const std::uint8_t* data, std::size_t size) {
  std::vector<Event> events;
  // A tail of one or two bytes is dropped. Writing i + 3 <= size, not i <= size - 3, keeps the
  // unsigned subtraction from wrapping on short input.
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    // Low byte first, giving 0 to 65535. The bytes 3, 7, 0 make value 7 and kind 3: a press of
    // entry 7 % 5 = 2, Key::Up.
    const int value = data[i + 1] | data[i + 2] << 8;
    const auto code = static_cast<std::uint16_t>(value);
    const std::uint16_t gameKey = kGameKeys[value % std::size(kGameKeys)];
    switch (data[i] % 8) {
    case 0:
    case 1: events.push_back({Event::Kind::Advance, 0, 1 + value % 1000}); break;
    case 2: events.push_back({Event::Kind::Stall, 0, value % 5000}); break;
    case 3: events.push_back({Event::Kind::Press, gameKey, 0}); break;
    case 4: events.push_back({Event::Kind::Release, gameKey, 0}); break;
    case 5: events.push_back({Event::Kind::Press, code, 0}); break;
    case 6: events.push_back({Event::Kind::Release, code, 0}); break;
    // The count comes from the high byte, 2 to 33 presses, while the key depends on the whole
    // value: 0x0A05 is 2565, so entry 0, pressed 12 times.
    default: events.push_back({Event::Kind::Repeat, gameKey, 2 + (value >> 8) % 32}); break;
    }
  }
  return events;
}

// Reads goals_, so goals_ has to be declared before score_ in the class: members are initialised
// in the order of declaration.
RulesCheck::RulesCheck() : score_(ScoreText(goals_)) {}

std::optional<std::string> RulesCheck::Apply(const Event& event) {
  switch (event.What) {
  case Event::Kind::Advance: window_.Advance(event.Amount); break;
  case Event::Kind::Stall: window_.Stall(event.Amount); break;
  case Event::Kind::Press: window_.Press(event.Code); break;
  case Event::Kind::Release: window_.Release(event.Code); break;
  case Event::Kind::Repeat:
    // Each auto-repeat press is an event of its own.
    for (int i = 0; i < event.Amount && !window_.Ended(); ++i) {
      window_.Press(event.Code);
      if (auto broken = Check(event)) return broken;
    }
    // The last press was checked inside the loop, so falling through to the Check below would only
    // repeat it.
    return std::nullopt;
  }
  return Check(event);
}

std::optional<std::string> RulesCheck::Check(const Event& event) {
  // Only the release of Enter leaves a goal pause; its press, repeated or not, must change nothing
  // there.
  const bool enterReleased = event.What == Event::Kind::Release && event.Code == Key::Enter;
  if (window_.Ended()) return CheckEnd(enterReleased);
  if (auto broken = CheckWindows(enterReleased)) return broken;
  if (auto broken = CheckGoals()) return broken;
  if (auto broken = CheckPlayOrPause()) return broken;
  return CheckControls(window_.Form());
}

// The program ended: only on the Enter after a ninth goal, with the winner's box.
std::optional<std::string> RulesCheck::CheckEnd(bool enterReleased) const {
  // pending_ still describes the state before this event, because an ended program skips the
  // checks that would update it.
  if (!(pending_ && enterReleased && MatchWon()))
    return "the program ended, though not on the Enter after a ninth goal";
  const std::vector<Entry>& record = window_.Record();
  const Entry box{Entry::Kind::MessageBox, kWinnerTexts[goals_[0] == kWinningGoals ? 0 : 1],
                  "Bopple"};
  // The size test stands before the index size() - 2, which would wrap round on a shorter record.
  if (window_.Count(Entry::Kind::MessageBox) != 1 || window_.Count(Entry::Kind::Ended) != 1 ||
      record.size() < 2 || !(record[record.size() - 2] == box) ||
      record.back().What != Entry::Kind::Ended) {
    return "the end is not one box " + Quoted(box.Text) + " titled \"Bopple\", then the end";
  }
  return std::nullopt;
}

// The program goes on: no box, a loaded window, one window per kick-off, and a kick-off exactly
// on each Enter released in a goal pause.
std::optional<std::string> RulesCheck::CheckWindows(bool enterReleased) {
  if (window_.Count(Entry::Kind::MessageBox) != 0 || window_.Count(Entry::Kind::Ended) != 0)
    return "a message box or an end, yet the program goes on";
  if (pending_ && enterReleased) {
    if (MatchWon()) return "no end after the Enter that followed a ninth goal";
    // The model takes its kick-off before the window counts are compared. The shown score moves on
    // only here, so after a first goal the label must still read " 0 : 0 " until Enter is
    // released.
    ++kickOffs_;
    pending_ = false;
    score_ = ScoreText(goals_);
  }
  if (!window_.Loaded()) return "the window is not loaded between events";
  const int created = window_.Count(Entry::Kind::Created);
  const int unloaded = window_.Count(Entry::Kind::Unloaded);
  // The window in use is created but not yet unloaded, hence the difference of one: after the
  // second kick-off, 2 created and 1 unloaded.
  if (created != kickOffs_ || unloaded != kickOffs_ - 1) {
    return std::to_string(created) + " windows created and " + std::to_string(unloaded) +
           " unloaded after " + std::to_string(kickOffs_) + " kick-offs";
  }
  return std::nullopt;
}

// Goals: from 0 to 9, one at a time and only in play, each with its scorer's message.
std::optional<std::string> RulesCheck::CheckGoals() {
  const GameState& game = window_.Game();
  const ui::Form1& form = window_.Form();
  for (int side = 0; side < 2; ++side) {
    if (game.Goals[side] < 0 || game.Goals[side] > kWinningGoals)
      return "a goal count of " + std::to_string(game.Goals[side]);
  }
  const int left = game.Goals[0] - goals_[0];
  const int right = game.Goals[1] - goals_[1];
  if (left == 0 && right == 0) return std::nullopt;
  const bool oneGoal = (left == 1 && right == 0) || (left == 0 && right == 1);
  // A goal stops play, so even a long advance can bring one at most. pending_ is still true here
  // only if the pause was on before this event and the event did not end it.
  if (pending_ || !oneGoal) {
    return "the score went from " + ScoreText(goals_) + " to " +
           ScoreText({game.Goals[0], game.Goals[1]}) + (pending_ ? " in a goal pause" : "");
  }
  goals_ = {game.Goals[0], game.Goals[1]};
  pending_ = true;
  // Keeps the form as it stood at the goal; CheckPlayOrPause holds positions and message against
  // this copy until the next kick-off.
  pausedAt_ = form;
  if (form.Status.Text != kGoalTexts[left == 1 ? 0 : 1])
    return "the goal message is " + Quoted(form.Status.Text);
  return std::nullopt;
}

// Play runs the ball with an empty status; a goal pause stops everything and holds no key.
std::optional<std::string> RulesCheck::CheckPlayOrPause() {
  const GameState& game = window_.Game();
  const ui::Form1& form = window_.Form();
  if (game.GoalPending != pending_) return "GoalPending disagrees with the goals scored";
  // The two must be opposites, so equality is the error: the ball's timer runs exactly when no
  // goal is pending.
  if (form.BallMove.Enabled == pending_)
    return pending_ ? "BallMove runs in a goal pause" : "BallMove stopped in play";
  if (form.Score.Text != score_)
    return "the score reads " + Quoted(form.Score.Text) + ", not " + Quoted(score_);
  if (!pending_) {
    if (!form.Status.Text.empty())
      return "the status reads " + Quoted(form.Status.Text) + " in play";
    return std::nullopt;
  }
  if (game.UpHeld[0] || game.UpHeld[1] || game.DownHeld[0] || game.DownHeld[1])
    return "a key is held in a goal pause";
  if (!Placed(form.Ball, pausedAt_.Ball) || !Placed(form.Paddle[0], pausedAt_.Paddle[0]) ||
      !Placed(form.Paddle[1], pausedAt_.Paddle[1]))
    return "something moved in a goal pause";
  if (form.Status.Text != pausedAt_.Status.Text) return "the goal message changed in the pause";
  return std::nullopt;
}

// Where the controls may be: paddles on whole units within the field and flush with its sides,
// the ball's top within the field, every size as the layout made it.
std::optional<std::string> RulesCheck::CheckControls(const ui::Form1& form) {
  const ui::Form1& layout = ui::Layout();
  for (int side = 0; side < 2; ++side) {
    const float top = form.Paddle[side].Top;
    if (top != std::floor(top) || top < 0 || top > 160)
      return "paddle " + std::to_string(side) + " at top " + std::to_string(top);
    // Kick-off puts the paddles flush with the field's sides, where they stay.
    const float flush = side == 0 ? 0 : ui::kFieldWidth - form.Paddle[side].Width;
    if (form.Paddle[side].Left != flush)
      return "paddle " + std::to_string(side) + " at left " + std::to_string(form.Paddle[side].Left);
  }
  if (form.Ball.Top < 0 || form.Ball.Top > ui::kFieldHeight)
    return "the ball's top at " + std::to_string(form.Ball.Top);
  // Pairs each shape with its counterpart in a fresh layout, so one loop compares all three sizes.
  const ui::Shape* shapes[][2] = {{&form.Ball, &layout.Ball},
                                  {&form.Paddle[0], &layout.Paddle[0]},
                                  {&form.Paddle[1], &layout.Paddle[1]}};
  for (const auto& [now, then] : shapes) {
    if (now->Width != then->Width || now->Height != then->Height)
      return "a shape changed its size";
  }
  if (form.Status.Width != layout.Status.Width || form.Status.Height != layout.Status.Height ||
      form.Score.Width != layout.Score.Width || form.Score.Height != layout.Score.Height)
    return "a label changed its size";
  return std::nullopt;
}

} // namespace rules
