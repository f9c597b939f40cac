// Form1, the game's one window, as the game sees it: seven controls as plain data.
//
// The game reads and writes these fields; a backend draws them, runs the timers whose Enabled
// flag is set and delivers the events. Field units are pixels, origin at the top left of the
// client area, y downwards; positions and sizes are single precision.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

inline constexpr int kFieldWidth = 300;
inline constexpr int kFieldHeight = 200;
inline constexpr std::string_view kCaption = "Bopple"; // window caption and message box title

struct Colour {
  std::uint8_t Red, Green, Blue;
  friend constexpr bool operator==(Colour, Colour) = default;
};

inline constexpr Colour kBackColor{0, 0, 0}; // the field and any client area beyond it

struct Font {
  std::string_view Name;
  int Points;
  int Weight; // 400 normal, 700 bold
};

struct Timer {
  int Interval; // milliseconds
  bool Enabled;
};

// A text label: centred lines, word-wrapped at spaces to Width, clipped to Height, no background.
struct Label {
  float Left, Top, Width, Height;
  std::string Text;
  Colour ForeColor;
  Font TextFont;
};

enum class ShapeKind { Circle, Rectangle };

// A filled shape with a one-pixel outline.
struct Shape {
  ShapeKind Kind;
  float Left, Top, Width, Height;
  Colour FillColor;
  Colour BorderColor;
};

struct Form1 {
  Timer PaddleMove;
  Timer BallMove;
  Label Status;
  Label Score;
  Shape Ball;
  std::array<Shape, 2> Paddle; // 0 left, 1 right
};

// Where a window draws a position: every backend rounds the same way, to the nearest pixel.
inline int ToPixel(float position) { return static_cast<int>(std::lround(position)); }

// Every control as it is when the window is created.
const Form1& Layout();

// The shapes in drawing order, bottom first. Both labels lie above every shape, and Status above
// Score.
std::array<const Shape*, 3> ShapesFromBottom(const Form1& form);
std::array<Shape*, 3> ShapesFromBottom(Form1& form);

} // namespace ui
