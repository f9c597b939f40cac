/*
 * Converts text between hand-wrapped and flowing form, in two independent directions. WrapAtSpaces
 * fills lines greedily, asking the caller's measure for the width of each candidate line.
 * Unwrapped splits the text at its line breaks, takes the longest line as the wrapping width, then
 * decides for each line whether it continues the one before. That second pass depends on order, as
 * each decision uses the previous line's length and indent and the paragraph's first line.
 */
#include "ui/wrap.h"

#include <algorithm>

namespace ui {

namespace {

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "a\n" gives one line, "a\n\n" two.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A line of spaces alone gives its full length, since npos is larger than any size, so substr at
// the indent is valid and empty.
std::size_t IndentOf(std::string_view line) {
  return std::min(line.find_first_not_of(' '), line.size());
}

} // namespace

std::vector<std::string> WrapAtSpaces(std::string_view text, int width,
                                      const std::function<int(std::string_view)>& measure) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    at = end;

    std::string longer = line.empty() ? std::string(word) : line + ' ' + std::string(word);
    // The first word is taken unmeasured, so an overlong word cannot push out an empty line.
    if (line.empty() || measure(longer) <= width) {
      line = std::move(longer);
    } else {
      lines.push_back(std::move(line));
      line = std::string(word);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string Unwrapped(std::string_view text) {
  const std::vector<std::string_view> lines = LinesOf(text);
  std::size_t width = 0;
  for (std::string_view line : lines)
    width = std::max(width, line.size());

  std::string whole;
  std::size_t last = 0;       // the length of the line the text was at, as the terminal had it
  std::size_t lastIndent = 0; // and its indent
  std::size_t paragraph = 0;  // the indent of the line that began the paragraph
  std::string_view first;     // that line
  bool inParagraph = false;   // the line before was not empty
  for (std::string_view line : lines) {
    const std::size_t indent = IndentOf(line);
    const std::string_view words = line.substr(indent);
    if (words.empty()) {
      whole += '\n';
      inParagraph = false;
      continue;
    }
    const std::size_t firstWord = std::min(words.find(' '), words.size());
    // The usage's other ways of starting: the word that the paragraph's first line, unindented,
    // has there.
    const std::string_view word = words.substr(0, firstWord);
    // After "play host PORT", the line "     host ADDR" has indent 5, where "host" also stands as
    // a whole word above. Without this test its deeper indent would join it.
    const bool anotherWay =
        inParagraph && paragraph == 0 && indent > 0 && indent < first.size() &&
        first[indent - 1] == ' ' && first.substr(indent).starts_with(word) &&
        (first.size() == indent + firstWord || first[indent + firstWord] == ' ');
    // At equal indent with width 20, after a line of 17 a word of 3 needs 21 and joins; one of 2
    // fits in 20, so that break was deliberate.
    const bool goesOn =
        inParagraph && !anotherWay &&
        (indent > paragraph || (indent == lastIndent && last + 1 + firstWord > width));
    if (goesOn) {
      whole.back() = ' '; // the line break before it
      whole += words;
    } else {
      whole += line;
      // Keeping the first line lets a third or later alternative be matched against it too.
      if (!anotherWay) {
        paragraph = indent;
        first = line;
      }
    }
    whole += '\n';
    last = line.size();
    lastIndent = indent;
    inParagraph = true;
  }
  if (!text.ends_with('\n') && !whole.empty()) whole.pop_back();
  return whole;
}

} // namespace ui
