/*
 * Reads typed numbers, divides a list's width among its columns and limits text copies to a
 * buffer. shareColumnWidths first takes the user's widths off the room, then tries three cases in
 * turn: all wants fit, the yielding columns absorb the shortage, or every unsized column shrinks.
 * The last two both end in shareSpare, which differs only in the columns marked as fixed.
 */
#include "app/model/toolkit_rules.h"

#include <algorithm>
#include <charconv>

#include "mx/text/jsstr.h"

namespace app {

int64_t parseNum(std::string_view text, int64_t fallback, int64_t min, int64_t max) {
  text = mx::jsTrim(text);
  // std::from_chars accepts a minus sign but no plus, so a leading plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return fallback;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses text such as "12abc", where from_chars succeeds after reading 12.
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  value = std::max(value, min);
  return std::min(value, max);
}

int fillWidth(int available, const std::vector<int>& fixedWidths, int dpi) {
  // At 144 dpi the allowance is 39 pixels and the floor 180.
  int width = available - dpi * 26 / 96;
  for (const int w : fixedWidths) width -= w;
  return std::max(width, dpi * 120 / 96);
}

namespace {

int wantOf(const ColumnClaim& c) {
  // A want below the least counts as the least, so what a column lacks is never negative.
  return std::max(c.want, c.least);
}

// Each column not sized by the user gets its least, and the spare room is shared in proportion to what
// each lacks of its want; those whose want is already set are left as they are.
void shareSpare(std::vector<int>& widths, std::span<const ColumnClaim> claims, const std::vector<bool>& fixed,
                int64_t spare) {
  int64_t lacking = 0;
  for (size_t i = 0; i < claims.size(); ++i)
    if (!fixed[i]) lacking += wantOf(claims[i]) - claims[i].least;
  for (size_t i = 0; i < claims.size(); ++i) {
    if (fixed[i]) continue;
    const int64_t lack = wantOf(claims[i]) - claims[i].least;
    // A spare of 30 over lacks of 40 and 20 adds 20 and 10. Division rounds down, so a few pixels
    // may stay unused; a negative spare counts as 0.
    widths[i] = claims[i].least + static_cast<int>(lacking > 0 ? std::max<int64_t>(spare, 0) * lack / lacking : 0);
  }
}

}  // namespace

std::vector<int> shareColumnWidths(int available, std::span<const ColumnClaim> claims, size_t fillIndex) {
  std::vector<int> widths(claims.size());
  std::vector<bool> user(claims.size());
  int64_t room = available, wanted = 0, yielding = 0, least = 0;
  for (size_t i = 0; i < claims.size(); ++i) {
    const ColumnClaim& c = claims[i];
    user[i] = c.userWidth.has_value();
    if (user[i]) {
      widths[i] = *c.userWidth;
      room -= *c.userWidth;
      continue;
    }
    wanted += wantOf(c);
    least += c.least;
    if (c.yieldsFirst) yielding += wantOf(c) - c.least;
  }
  if (wanted <= room) {
    for (size_t i = 0; i < claims.size(); ++i)
      if (!user[i]) widths[i] = wantOf(claims[i]);
    if (fillIndex < claims.size() && !user[fillIndex]) widths[fillIndex] += static_cast<int>(room - wanted);
    return widths;
  }
  // With 300 pixels, a column wanting 200 and a yielding one wanting 150 with a least of 50, the
  // first keeps 200 and the second gets 100.
  if (wanted - yielding <= room) {
    // The yielding columns alone give up what is missing; the others get what they want.
    std::vector<bool> fixed = user;
    for (size_t i = 0; i < claims.size(); ++i) {
      if (user[i] || claims[i].yieldsFirst) continue;
      widths[i] = wantOf(claims[i]);
      fixed[i] = true;
      room -= widths[i];
    }
    int64_t yieldingLeast = 0;
    for (size_t i = 0; i < claims.size(); ++i)
      if (!fixed[i]) yieldingLeast += claims[i].least;
    shareSpare(widths, claims, fixed, room - yieldingLeast);
    return widths;
  }
  shareSpare(widths, claims, user, room - least);
  return widths;
}

int typicalWidth(std::vector<int> widths) {
  if (widths.empty()) return 0;
  // For ten widths this is index 8, the ninth smallest. nth_element reorders only the function's
  // own copy.
  const size_t at = (widths.size() - 1) * 9 / 10;
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(at), widths.end());
  return widths[at];
}

size_t unitsThatFit(size_t length, size_t capacity) {
  // Without this return, capacity - 1 would wrap round to the largest size_t.
  if (capacity == 0) return 0;
  return std::min(length, capacity - 1);
}

}  // namespace app
