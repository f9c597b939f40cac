#include <gtest/gtest.h>

#include <string>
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
