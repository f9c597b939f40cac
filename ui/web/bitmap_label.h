// A label's text in the page's own letters, Terminus' 8 x 16 cells (generated at build time
// from fonts-terminus-otb): wrapped at spaces, each line centred, 16 units apart and clipped to
// the label's box, as the Linux window sets the same face. The lit units, as runs on rows.
#pragma once

#include <vector>

#include "ui/form1.h"
#include "ui/raster.h"

namespace web {

// Relative to the label's top left, in field units. Bold (Weight 700 or more) takes the bold face.
std::vector<ui::Span> LabelSpans(const ui::Label& label);

} // namespace web
