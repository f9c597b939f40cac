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

// The controls as a window that shows `picture` draws them: the layout's, with each shape at its
// place and the labels' texts, and no timer running. What a guest over the network draws from
// the host's pictures; PictureOf gives the picture back.
Form1 FormShowing(const Picture& picture);

// The field (or a box of another size) in a window on a scaled output, from the window's size in
// the compositor's units and the pixels of its buffer (the buffer is the window's size times the
// scale, rounded to the nearest pixel): each unit of the field is Unit x Unit pixels, the
// largest whole number that the scale holds, at least 1; and Width x Height units is the least
// window whose buffer holds the whole field at that unit and is a whole number of pixels at the
// scale, so that the compositor shows it as it is, unstretched (from a window of 120 units or
// less, whose buffer may not tell the scale, one that surely holds it). What the buffer has
// beyond the field is black.
struct ScaledField {
  int Unit, Width, Height;
  friend bool operator==(const ScaledField&, const ScaledField&) = default;
};

ScaledField FitToScale(int unitsWide, int unitsHigh, int pixelsWide, int pixelsHigh,
                       int fieldWide = kFieldWidth, int fieldHigh = kFieldHeight);

// The same where the compositor says the scale, in 120ths (wp_fractional_scale_v1).
ScaledField FitAtScale(int scale120, int fieldWide = kFieldWidth, int fieldHigh = kFieldHeight);

// The device pixels of `units` of the compositor's at a scale in 120ths, rounded half up, as
// wp_fractional_scale_v1 has a buffer sized.
int PixelsAtScale(int units, int scale120);

// A window's size, in the compositor's units or in pixels.
struct WindowSize {
  int Wide, High;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The size, in the compositor's units, that a window scaled by the game itself (its buffer the
// device pixels, shown at its size through a viewport; ui/sdl/wayland_scale.h) takes when it
// looks at itself, `now` that size, `before` the one it had before it last resized itself: at a
// scale other than the one it was fitted at, the least that its field fills (FitAtScale); else
// the size the window system has set, `told`, where that came from the compositor, which speaks
// in its units: the player's resize. `told` is the window's own pixels when nothing came, and
// `before` when the compositor's word was sent before it saw the window's resize (KWin activates
// a new window with one, just after the window learnt its scale): `now` is kept then.
WindowSize SizeToTake(int scale120, int fittedAt, WindowSize field, WindowSize now,
                      WindowSize before, WindowSize told);

// Whether a window's buffer, pixels wide for its units, and the same window's buffer at an
// earlier look may be at one scale: each look tells the scale to within the rounding only. When
// they may not, the window went to an output of another scale, or its output's scale changed.
bool MaybeOneScale(int units, int pixels, int unitsBefore, int pixelsBefore);

} // namespace ui
