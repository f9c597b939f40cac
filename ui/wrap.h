// Breaking a label's text into the lines it shows: at spaces, each line no wider than the
// label. For window systems that do not wrap text themselves. And the other way: a text wrapped
// for a terminal made whole again, for a window that wraps it in a font of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// `measure` gives a piece of text's width in pixels. A word wider than `width` stands on a line of
// its own (and is clipped when drawn); runs of spaces separate words like one space.
std::vector<std::string> WrapAtSpaces(std::string_view text, int width,
                                      const std::function<int(std::string_view)>& measure);

// `text` as written for a terminal in a fixed-pitch font (the help), wrapped by hand at the width
// of its longest line, with that wrapping taken out: a line goes on after the one before it
// where it is indented as that one and its first word would not have fitted at the end of that
// one, and where it is indented further than the line its paragraph began with (an option's
// words under their column). Other lines, and empty ones, stay lines of their own, and so does a
// line whose first word stands at its indent in the unindented line its paragraph began with too
// (another way of writing that line, as the usage's). A line joined to the one before it loses its indent
// and follows after one space.
std::string Unwrapped(std::string_view text);

} // namespace ui
