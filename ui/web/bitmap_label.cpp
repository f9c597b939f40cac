/*
 * Turns a label's text into horizontal runs of lit pixels. The text is wrapped with the same fixed
 * cell width that later places the letters, then scanned line by line, row by row and left to
 * right. That order lets a lit pixel be compared with the last run alone.
 */
#include "ui/web/bitmap_label.h"

#include <string>
#include <string_view>

#include "terminus_glyphs.inc"
#include "ui/wrap.h"

namespace web {

namespace {

constexpr int kBoldWeight = 700;
constexpr char kMissing = '?'; // in place of a character the face's ASCII range lacks
constexpr unsigned kLeftmostBit = 0x80;

const std::uint8_t* Glyph(const std::uint8_t (&face)[kGlyphCount][kGlyphHeight], char c) {
  int code = static_cast<unsigned char>(c);
  // Replaced before the subtraction below, so the index stays inside the table; each byte of a
  // multi-byte character gets its own mark.
  if (code < kGlyphFirst || code >= kGlyphFirst + kGlyphCount) code = kMissing;
  return face[code - kGlyphFirst];
}

int Measure(std::string_view text) { return static_cast<int>(text.size()) * kGlyphWidth; }

} // namespace

std::vector<ui::Span> LabelSpans(const ui::Label& label) {
  const auto& face = label.TextFont.Weight >= kBoldWeight ? kTerminusBold : kTerminusRegular;
  const int width = ui::ToPixel(label.Width);
  const int height = ui::ToPixel(label.Height);
  const std::vector<std::string> lines = ui::WrapAtSpaces(label.Text, width, Measure);
  std::vector<ui::Span> spans;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int top = static_cast<int>(i) * kGlyphHeight;
    // Negative for a line wider than the box: 13 letters in 100 units give -2, and the x test
    // below clips both ends.
    const int left = (width - Measure(lines[i])) / 2; // as the Linux window centres a line
    // Stops at the box's bottom even partway through a letter.
    for (int row = 0; row < kGlyphHeight && top + row < height; ++row) {
      const int y = top + row;
      for (std::size_t c = 0; c < lines[i].size(); ++c) {
        const unsigned bits = Glyph(face, lines[i][c])[row];
        for (int column = 0; column < kGlyphWidth; ++column) {
          const int x = left + static_cast<int>(c) * kGlyphWidth + column;
          if (!(bits & (kLeftmostBit >> column)) || x < 0 || x >= width) continue;
          ui::Span* last = spans.empty() ? nullptr : &spans.back();
          // Runs join across cells too: lit pixels at x 7 and 8 on one row, from neighbouring
          // letters, become one run.
          if (last && last->Y == y && last->X + last->Width == x) {
            ++last->Width;
          } else {
            spans.push_back({x, y, 1, false});
          }
        }
      }
    }
  }
  return spans;
}

} // namespace web
