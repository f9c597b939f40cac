// Breaking a label's text into the lines it shows: at spaces, each line no wider than the
// label. For window systems that do not wrap text themselves.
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

} // namespace ui
