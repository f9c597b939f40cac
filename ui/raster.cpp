#include "ui/raster.h"

namespace ui {

namespace {
bool InEllipse(int x, int y, int w, int h) {
  const double dx = (x + 0.5 - w / 2.0) / (w / 2.0);
  const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
  return dx * dx + dy * dy <= 1.0;
}

bool OnOutline(int x, int y, int w, int h) {
  return !InEllipse(x - 1, y, w, h) || !InEllipse(x + 1, y, w, h) || !InEllipse(x, y - 1, w, h) ||
         !InEllipse(x, y + 1, w, h);
}
} // namespace

std::vector<Span> CircleSpans(int w, int h) {
  std::vector<Span> spans;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!InEllipse(x, y, w, h)) continue;
      const bool border = OnOutline(x, y, w, h);
      Span* last = spans.empty() ? nullptr : &spans.back();
      if (last && last->Y == y && last->X + last->Width == x && last->Border == border) {
        ++last->Width;
      } else {
        spans.push_back({x, y, 1, border});
      }
    }
  }
  return spans;
}

Picture PictureOf(const Form1& form) {
  Picture picture{{}, form.Status.Text, form.Score.Text};
  const auto shapes = ShapesFromBottom(form);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    picture.Places[2 * i] = ToPixel(shapes[i]->Left);
    picture.Places[2 * i + 1] = ToPixel(shapes[i]->Top);
  }
  return picture;
}

} // namespace ui
