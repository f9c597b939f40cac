#include "ui/raster.h"

#include <algorithm>
#include <numeric>
#include <optional>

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

Form1 FormShowing(const Picture& picture) {
  Form1 form = Layout();
  form.PaddleMove.Enabled = false;
  form.BallMove.Enabled = false;
  form.Status.Text = picture.Status;
  form.Score.Text = picture.Score;
  const std::array<Shape*, 3> shapes = ShapesFromBottom(form);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    shapes[i]->Left = static_cast<float>(picture.Places[2 * i]);
    shapes[i]->Top = static_cast<float>(picture.Places[2 * i + 1]);
  }
  return form;
}

namespace {

// The scale that a window `units` wide with a buffer `pixels` wide is at, in the 120ths that a
// Wayland compositor gives it in (a whole scale is one too), where only one such lies within
// the rounding, p - 1/2 <= u s <= p + 1/2: always for a window more than 120 units wide.
std::optional<long long> ScaleIn120ths(long long units, long long pixels) {
  const long long n = (120 * (2 * pixels - 1) + 2 * units - 1) / (2 * units); // the least
  const auto within = [&](long long m) { return m * 2 * units <= 120 * (2 * pixels + 1); };
  if (n <= 0 || !within(n) || within(n + 1)) return std::nullopt;
  return n;
}

} // namespace

ScaledField FitToScale(int unitsWide, int unitsHigh, int pixelsWide, int pixelsHigh, int fieldWide,
                       int fieldHigh) {
  if (unitsWide <= 0 || unitsHigh <= 0 || pixelsWide <= 0 || pixelsHigh <= 0)
    return {1, fieldWide, fieldHigh};
  // A window of m units at scale s has m s pixels, which the compositor shows as they are only
  // when they are a whole number: m a multiple of 120 / gcd(120 s, 120). The field, f units of
  // k pixels each, then needs m s >= k f.
  auto scale = ScaleIn120ths(unitsWide, pixelsWide);
  if (!scale) scale = ScaleIn120ths(unitsHigh, pixelsHigh);
  if (scale) return FitAtScale(static_cast<int>(*scale), fieldWide, fieldHigh);
  // A window too small to tell: s >= (2p - 1) / 2w, so m >= (2 k f - 1) w / (2p - 1) will do.
  const int unit = std::max(1, std::min(pixelsWide / unitsWide, pixelsHigh / unitsHigh));
  const auto enough = [unit](int field, int units, int pixels) {
    const long long f = 2LL * unit * field - 1, p = 2LL * pixels - 1;
    return static_cast<int>((f * units + p - 1) / p);
  };
  return {unit, enough(fieldWide, unitsWide, pixelsWide), enough(fieldHigh, unitsHigh, pixelsHigh)};
}

ScaledField FitAtScale(int scale120, int fieldWide, int fieldHigh) {
  const long long n = std::max(1, scale120), step = 120 / std::gcd(n, 120LL);
  const int unit = static_cast<int>(std::max(1LL, n / 120));
  const auto least = [unit, n, step](int field) {
    const long long units = (120LL * unit * field + n - 1) / n;
    return static_cast<int>((units + step - 1) / step * step);
  };
  return {unit, least(fieldWide), least(fieldHigh)};
}

int PixelsAtScale(int units, int scale120) {
  return static_cast<int>((2LL * units * scale120 + 120) / 240);
}

WindowSize SizeToTake(int scale120, int fittedAt, WindowSize field, WindowSize now,
                      WindowSize before, WindowSize told) {
  if (scale120 != fittedAt) {
    const ScaledField fit = FitAtScale(scale120, field.Wide, field.High);
    return {fit.Width, fit.Height};
  }
  const WindowSize pixels{PixelsAtScale(now.Wide, scale120), PixelsAtScale(now.High, scale120)};
  return told == pixels || told == before ? now : told;
}

bool MaybeOneScale(int units, int pixels, int unitsBefore, int pixelsBefore) {
  // Each look puts the scale between (2p - 1) / 2u and (2p + 1) / 2u: do the two ranges meet?
  const long long u = units, p = pixels, v = unitsBefore, q = pixelsBefore;
  return (2 * p - 1) * v <= (2 * q + 1) * u && (2 * q - 1) * u <= (2 * p + 1) * v;
}

} // namespace ui
