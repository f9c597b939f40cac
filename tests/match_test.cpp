/*
 * Plays the game in a headless window, driven by key presses, releases and a clock the tests move
 * by hand, and checks the labels and the window's record of events. A goal takes two steps:
 * PlayGoalFor runs the clock until the game waits with GoalPending set, and only the release of
 * Enter then counts the goal. That release replaces the form with a new one or, at a side's ninth
 * goal, shows the winner's box and ends the program. The form must therefore be fetched again
 * after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "ui/headless/headless.h"

using headless::Entry;
using headless::HeadlessWindow;

namespace {

// Lets `scorer` score by keys and clock alone: the other player lifts his paddle to the top and
// leaves it there, and the ball, whichever way it was served, gets past it.
void PlayGoalFor(HeadlessWindow& window, int scorer) {
  // Scorer 0 is the left player, so the right one lifts with Up; for scorer 1 the left one lifts
  // with W.
  const std::uint16_t lift = scorer == 0 ? Key::Up : Key::W;
  window.Press(lift);
  window.Advance(1000);
  window.Release(lift);
  // Stops at the first tick with a goal pending, or gives up after ten seconds of game time.
  for (int tick = 0; tick < 100 && !window.Game().GoalPending; ++tick)
    window.Advance(100);
  ASSERT_TRUE(window.Game().GoalPending);
}

// The outer spaces belong to the label: 0 and 1 give " 0 : 1 ".
std::string ScoreText(int left, int right) {
  std::string text = " ";
  for (const std::string& part :
       {std::to_string(left), std::string(" : "), std::to_string(right)}) {
    text += part;
  }
  return text += " ";
}

} // namespace

TEST(Match, EnterReleasedInPlayDoesNothing) {
  HeadlessWindow window;
  window.Press(Key::Enter);
  window.Release(Key::Enter);
  EXPECT_EQ(window.Count(Entry::Kind::Created), 1);
  EXPECT_EQ(window.Count(Entry::Kind::Unloaded), 0);
  EXPECT_TRUE(window.Form().BallMove.Enabled);
}

TEST(Match, AGoalPausesUntilEnterIsReleased) {
  HeadlessWindow window;
  PlayGoalFor(window, 1);
  const float ballLeft = window.Form().Ball.Left;
  EXPECT_EQ(window.Form().Status.Text, "Right Player makes a goal! Press ENTER.");
  // The goal is not in the score yet; it is counted when Enter is released.
  EXPECT_EQ(window.Form().Score.Text, " 0 : 0 ");

  // Nothing moves in the pause, whatever is pressed; pressing Enter is not enough.
  for (std::uint16_t code : {Key::W, Key::S, Key::Up, Key::Down, Key::Enter})
    window.Press(code);
  window.Advance(2000);
  EXPECT_EQ(window.Form().Ball.Left, ballLeft);
  // The left paddle is still where PlayGoalFor lifted it and the right one at its start, though
  // keys for both are held.
  EXPECT_EQ(window.Form().Paddle[0].Top, 0);
  EXPECT_EQ(window.Form().Paddle[1].Top, 80);
  EXPECT_EQ(window.Count(Entry::Kind::Created), 1);

  window.Release(Key::Enter);
  EXPECT_EQ(window.Count(Entry::Kind::Unloaded), 1);
  EXPECT_EQ(window.Count(Entry::Kind::Created), 2);
  const ui::Form1& form = window.Form();
  EXPECT_EQ(form.Status.Text, "");
  EXPECT_EQ(form.Score.Text, " 0 : 1 ");
  EXPECT_EQ(form.Ball.Left, 96);
  EXPECT_EQ(form.Paddle[0].Top, 80);
  EXPECT_TRUE(form.BallMove.Enabled);
  EXPECT_FALSE(window.Game().GoalPending);
}

TEST(Match, ASecondQuickReleaseOfEnterDoesNothing) {
  HeadlessWindow window;
  PlayGoalFor(window, 0);
  window.Release(Key::Enter);
  // The first release has ended the pause, so this one must neither count the goal again nor make
  // a third form.
  window.Release(Key::Enter);
  EXPECT_EQ(window.Count(Entry::Kind::Created), 2);
  EXPECT_EQ(window.Form().Score.Text, " 1 : 0 ");
  EXPECT_TRUE(window.Form().BallMove.Enabled);
}

TEST(Match, TheEnterAfterANinthGoalNamesTheWinnerAndEndsTheProgram) {
  struct Case {
    std::int16_t Left, Right;
    int Scorer;
    const char* Pause;
    const char* Winner;
  };
  // In the second case 9 to 8 wins: no lead of two is needed.
  const Case cases[] = {
      {8, 3, 0, "Left Player makes a goal! Press ENTER.", "Left Player won!"},
      {8, 8, 1, "Right Player makes a goal! Press ENTER.", "Right Player won!"},
  };
  for (const Case& c : cases) {
    HeadlessWindow window;
    window.Game().Goals = {c.Left, c.Right};
    window.Release(Key::Enter); // not in a pause: nothing
    PlayGoalFor(window, c.Scorer);
    // Read from the label, not worked out from Goals, which was set by hand above.
    const std::string before = window.Form().Score.Text;
    EXPECT_EQ(window.Form().Status.Text, c.Pause);

    window.Release(Key::Enter);
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(window.Form().Score.Text, before) << "the ninth goal is never shown";
    const std::vector<Entry> tail(window.Record().end() - 2, window.Record().end());
    EXPECT_EQ(tail, (std::vector<Entry>{{Entry::Kind::MessageBox, c.Winner, "Bopple"},
                                        {Entry::Kind::Ended, {}, {}}}));
    EXPECT_EQ(window.Count(Entry::Kind::Created), 1);

    // Nothing after the end.
    window.Press(Key::S);
    window.Advance(1000);
    window.Release(Key::Enter);
    EXPECT_EQ(window.Record().back().What, Entry::Kind::Ended);
  }
}

// A whole match, driven only by keys and the clock, read back from what the window showed.
TEST(Match, AWholeMatchToTheWinnersBox) {
  // The left player's ninth goal must be the last entry, as the match ends there.
  const int scorers[] = {0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}; // 9 : 4

  // The checks inside are EXPECT, since ASSERT cannot be used in a function that returns a value.
  auto playMatch = [&scorers] {
    HeadlessWindow window;
    std::vector<double> serves;
    int goals[2] = {0, 0};
    for (int scorer : scorers) {
      EXPECT_EQ(window.Form().Score.Text, ScoreText(goals[0], goals[1]));
      EXPECT_EQ(window.Form().Status.Text, "");
      // Read before the ball is played, while StepX is still the serve's.
      serves.push_back(window.Game().StepX);
      PlayGoalFor(window, scorer);
      ++goals[scorer];
      window.Release(Key::Enter);
    }
    EXPECT_TRUE(window.Ended());

    std::vector<Entry> expected{{Entry::Kind::Created, {}, {}}};
    // Starts at 1 because the last goal brings no new form: 13 goals make 12 replacements.
    for (std::size_t i = 1; i < std::size(scorers); ++i) {
      expected.push_back({Entry::Kind::Unloaded, {}, {}});
      expected.push_back({Entry::Kind::Created, {}, {}});
    }
    expected.push_back({Entry::Kind::MessageBox, "Left Player won!", "Bopple"});
    expected.push_back({Entry::Kind::Ended, {}, {}});
    EXPECT_EQ(window.Record(), expected);
    EXPECT_EQ(window.Game().Goals, (std::array<std::int16_t, 2>{9, 4}));
    return serves;
  };

  const std::vector<double> first = playMatch();
  EXPECT_EQ(first, playMatch()) << "two runs serve in the same order";
}
