#include "ui/wrap.h"

namespace ui {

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

} // namespace ui
