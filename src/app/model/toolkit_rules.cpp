/*
 * Small calculations with numbers and sizes that keep their results within given bounds.
 */
#include "app/model/toolkit_rules.h"

#include <algorithm>
#include <charconv>

#include "mx/text/jsstr.h"

namespace app {

int64_t parseNum(std::string_view text, int64_t fallback, int64_t min, int64_t max) {
  text = mx::jsTrim(text);
  // from_chars accepts a minus sign but no plus, so one plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return fallback;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must reach the end of the text: "12x" gives the fallback.
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  value = std::max(value, min);
  return std::min(value, max);
}

int fillWidth(int available, const std::vector<int>& fixedWidths, int dpi) {
  int width = available - dpi * 26 / 96;
  for (const int w : fixedWidths) width -= w;
  return std::max(width, dpi * 120 / 96);
}

size_t unitsThatFit(size_t length, size_t capacity) {
  // Without this, capacity - 1 would wrap to a huge value.
  if (capacity == 0) return 0;
  return std::min(length, capacity - 1);
}

}  // namespace app
