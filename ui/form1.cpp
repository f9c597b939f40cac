/*
 * Holds the controls' starting state as one constant, handed out by reference, for a window to
 * copy and then change as its own.
 */
#include "ui/form1.h"

namespace ui {
namespace {

constexpr Colour kYellow{255, 255, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kCyan{0, 255, 255};
constexpr Colour kOrange{255, 128, 0};
constexpr Colour kGreen{0, 255, 0};

constexpr Font kStatusFont{"Fixedsys", 9, 400};
constexpr Font kScoreFont{"Fixedsys", 9, 700};

// One row per control, top of the stack first (Paddle 1 lies above Paddle 0).
const Form1 kLayout{
    .PaddleMove = {.Interval = 10, .Enabled = true},
    .BallMove = {.Interval = 100, .Enabled = false},
    .Status = {64, 80, 185, 33, "", kYellow, kStatusFont},
    .Score = {120, 0, 70, 16, " 0 : 0 ", kYellow, kScoreFont},
    .Ball = {ShapeKind::Circle, 160, 96, 8, 8, kBlue, kCyan},
    .Paddle = {{
        {ShapeKind::Rectangle, 0, 80, 8, 40, kOrange, kGreen},
        {ShapeKind::Rectangle, 296, 80, 8, 40, kOrange, kGreen},
    }},
};

} // namespace

const Form1& Layout() { return kLayout; }

// The pointers lead into `form` itself and last no longer than it does. The ball comes last, so it
// is drawn over the paddles.
std::array<const Shape*, 3> ShapesFromBottom(const Form1& form) {
  return {&form.Paddle[0], &form.Paddle[1], &form.Ball};
}

// For callers that alter the shapes; its order must match the const overload's.
std::array<Shape*, 3> ShapesFromBottom(Form1& form) {
  return {&form.Paddle[0], &form.Paddle[1], &form.Ball};
}

} // namespace ui
