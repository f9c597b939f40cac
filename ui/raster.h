// How the field's shapes fall on pixels, worked out once for every window: a window fills the
// spans, in any pixel size (one field unit a k x k block).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ui/form1.h"

namespace ui {

// A run of pixels on one row of a shape's box, relative to its top left.
struct Span {
  int X, Y, Width;
  bool Border; // the outline's colour, else the fill's
  friend bool operator==(const Span&, const Span&) = default;
};

// A circle in a w x h box: the pixel centres inside the ellipse that fills the box; its outline
// every such pixel with a side on the outside. Row by row, left to right.
std::vector<Span> CircleSpans(int w, int h);

// What a window shows, in whole pixels and texts. A window draws a frame only when this changes.
struct Picture {
  std::array<int, 6> Places; // each shape's left and top, bottom shape first
  std::string Status, Score;
  friend bool operator==(const Picture&, const Picture&) = default;
};

Picture PictureOf(const Form1& form);

} // namespace ui
