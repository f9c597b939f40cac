#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "ui/raster.h"

namespace {

// The spans painted into a grid: '#' outline, 'o' fill, '.' nothing.
std::vector<std::string> Painted(int w, int h) {
  std::vector<std::string> rows(static_cast<std::size_t>(h),
                                std::string(static_cast<std::size_t>(w), '.'));
  for (const ui::Span& span : ui::CircleSpans(w, h)) {
    for (int x = span.X; x < span.X + span.Width; ++x) {
      char& pixel = rows.at(static_cast<std::size_t>(span.Y)).at(static_cast<std::size_t>(x));
      EXPECT_EQ(pixel, '.') << "spans overlap at " << x << "," << span.Y;
      pixel = span.Border ? '#' : 'o';
    }
  }
  return rows;
}

struct CircleCase {
  int W, H;
  std::vector<std::string> Expected;
};

} // namespace

// The ball as every window draws it, and the smallest boxes.
TEST(Raster, CircleSpans) {
  const CircleCase cases[] = {
      {8,
       8,
       {"..####..", ".#oooo#.", "#oooooo#", "#oooooo#", "#oooooo#", "#oooooo#", ".#oooo#.",
        "..####.."}},
      {1, 1, {"#"}},
      {3, 2, {"###", "###"}},
      {0, 0, {}},
  };
  for (const CircleCase& c : cases) {
    EXPECT_EQ(Painted(c.W, c.H), c.Expected) << c.W << " x " << c.H;
  }
}

TEST(Raster, SpansJoinRunsOfOneColour) {
  // Row 2 of the ball: outline, six of fill, outline.
  const std::vector<ui::Span> spans = ui::CircleSpans(8, 8);
  const std::vector<ui::Span> row2 = {{0, 2, 1, true}, {1, 2, 6, false}, {7, 2, 1, true}};
  std::vector<ui::Span> found;
  for (const ui::Span& span : spans) {
    if (span.Y == 2) found.push_back(span);
  }
  EXPECT_EQ(found, row2);
}

TEST(Raster, PictureChangesWithWholePixelsAndTexts) {
  ui::Form1 form = ui::Layout();
  const ui::Picture first = ui::PictureOf(form);
  form.Ball.Left += 0.4f; // still the same pixel
  EXPECT_EQ(ui::PictureOf(form), first);
  form.Ball.Left += 0.2f;
  EXPECT_NE(ui::PictureOf(form), first);
  ui::Form1 goal = ui::Layout();
  goal.Status.Text.push_back('x'); // (an assignment here trips MinGW g++ 12's -Wrestrict at -O3)
  EXPECT_NE(ui::PictureOf(goal), first);
}

// A guest draws the host's picture: the form it makes shows that picture, each shape and label
// where it is at the host, and nothing of its own runs.
TEST(Raster, APictureMakesTheFormThatShowsIt) {
  const ui::Picture pictures[] = {
      ui::PictureOf(ui::Layout()),
      {{0, 0, 292, 180, 150, 97}, "Goal! Press Enter", "3 : 8"},
      {{-4, 10000, 1, -10000, 299, 199}, "", ""},
  };
  for (const ui::Picture& picture : pictures) {
    const ui::Form1 form = ui::FormShowing(picture);
    EXPECT_EQ(ui::PictureOf(form), picture) << picture.Score;
    EXPECT_FALSE(form.BallMove.Enabled || form.PaddleMove.Enabled) << picture.Score;
    EXPECT_EQ(form.Ball.Width, ui::Layout().Ball.Width);
  }
}

// Each unit whole pixels, the largest number the output's scale holds, and a window of the
// compositor's units that the field at that unit fills, but for at most a unit's black edge.
TEST(Raster, FieldFitsTheOutputsScale) {
  struct Case {
    double Scale;
    int UnitsWide, UnitsHigh; // the window as it is
    ui::ScaledField Fit;
  };
  const Case cases[] = {
      {1, 300, 200, {1, 300, 200}},   {1.25, 300, 200, {1, 240, 160}},
      {1.5, 300, 200, {1, 200, 134}}, {1.75, 300, 200, {1, 172, 116}},
      {2, 300, 200, {2, 300, 200}},   {2.5, 300, 200, {2, 240, 160}},
      {3, 300, 200, {3, 300, 200}},   {2, 200, 134, {2, 300, 200}}, // from 1.5 to 2
      {1.5, 480, 320, {1, 200, 134}}, // a window the player made larger
      {1, 150, 100, {1, 300, 200}},   // or smaller
  };
  for (const Case& c : cases) {
    const auto pixels = [&c](int units) { return static_cast<int>(units * c.Scale + 0.5); };
    EXPECT_EQ(ui::FitToScale(c.UnitsWide, c.UnitsHigh, pixels(c.UnitsWide), pixels(c.UnitsHigh)),
              c.Fit)
        << "at " << c.Scale << " in " << c.UnitsWide << " x " << c.UnitsHigh;
  }
  // Every scale a compositor can give (in 120ths), from any window: the window fitted is whole
  // pixels that hold the field at the scale's whole part, and the next smaller such would not.
  for (int n = 120; n <= 480; ++n) {
    const int step = 120 / std::gcd(n, 120);
    const auto pixels = [n](int units) { return static_cast<int>(units * (n / 120.0) + 0.5); };
    for (int wide = 121; wide <= 700; wide += 7) {
      const int high = wide * 2 / 3;
      const ui::ScaledField fit = ui::FitToScale(wide, high, pixels(wide), pixels(high));
      ASSERT_EQ(fit.Unit, n / 120) << n << "/120 in " << wide;
      ASSERT_EQ(ui::FitAtScale(n), fit) << n << "/120 as the compositor says it";
      for (const auto& [units, field] : {std::pair{fit.Width, 300}, std::pair{fit.Height, 200}}) {
        ASSERT_EQ(units * n % 120, 0) << units << " units at " << n << "/120";
        ASSERT_GE(units * n / 120, fit.Unit * field) << units << " units at " << n << "/120";
        ASSERT_LT((units - step) * n / 120, fit.Unit * field) << units << " at " << n << "/120";
      }
    }
  }
}

// A buffer's pixels at a scale the compositor says, rounded half up as wp_fractional_scale_v1
// has it: the field's windows at the commonest scales, and halves.
TEST(Raster, PixelsAtAScaleRoundHalfUp) {
  struct Case {
    int Units, Scale120, Pixels;
  };
  const Case cases[] = {{200, 180, 300}, {134, 180, 201}, {240, 150, 300}, {160, 150, 200},
                        {1, 180, 2},     {3, 100, 3},     {300, 240, 600}, {0, 180, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ui::PixelsAtScale(c.Units, c.Scale120), c.Pixels) << c.Units << " at " << c.Scale120;
}

// A window that the game scales itself: fitted at a new scale, kept when the window system has
// its own pixels or a configure from before its last resize, the player's size otherwise.
TEST(Raster, ScaledWindowTakesItsSize) {
  struct Case {
    const char* What;
    int Scale120, FittedAt;
    ui::WindowSize Now, Before, Told, Take;
  };
  const Case cases[] = {
      {"told its first scale", 180, 0, {300, 200}, {0, 0}, {300, 200}, {200, 134}},
      {"its own pixels", 180, 180, {200, 134}, {300, 200}, {300, 201}, {200, 134}},
      {"a configure from before", 180, 180, {200, 134}, {300, 200}, {300, 200}, {200, 134}},
      {"the player's resize", 180, 180, {200, 134}, {300, 200}, {250, 150}, {250, 150}},
      {"from 1.5 to 2", 240, 180, {200, 134}, {300, 200}, {300, 201}, {300, 200}},
      {"at 1, pixels and units alike", 120, 120, {300, 200}, {240, 160}, {300, 200}, {300, 200}},
      {"resized at 1", 120, 120, {300, 200}, {240, 160}, {310, 210}, {310, 210}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::SizeToTake(c.Scale120, c.FittedAt, {300, 200}, c.Now, c.Before, c.Told), c.Take)
        << c.What;
}

// A window the player resizes stays at its scale, however its buffer rounds; a scale change of a
// compositor's least step (1/120) is seen from a window of the field's size.
TEST(Raster, ScaleChangesAreToldFromResizes) {
  struct Case {
    int Units, Pixels, UnitsBefore, PixelsBefore;
    bool OneScale;
  };
  const Case cases[] = {
      {300, 300, 300, 300, true},  {300, 450, 300, 300, false}, // 1 to 1.5
      {200, 300, 300, 450, true},  {201, 302, 200, 300, true},  // resized at 1.5
      {200, 400, 200, 300, false}, {300, 378, 300, 375, false}, // 1.5 to 2; 1.25 + 1/120 from 1.25
      {300, 600, 300, 600, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::MaybeOneScale(c.Units, c.Pixels, c.UnitsBefore, c.PixelsBefore), c.OneScale)
        << c.Units << " units of " << c.Pixels << " pixels, then " << c.UnitsBefore << " of "
        << c.PixelsBefore;
  // Any size the player gives at any scale (in 120ths) is at the scale of the size before.
  for (int n = 120; n <= 480; ++n)
    for (int units = 100; units <= 700; units += 3) {
      const auto pixels = [n](int u) { return static_cast<int>(u * (n / 120.0) + 0.5); };
      ASSERT_TRUE(ui::MaybeOneScale(units + 1, pixels(units + 1), units, pixels(units)))
          << n << "/120 at " << units;
    }
}
