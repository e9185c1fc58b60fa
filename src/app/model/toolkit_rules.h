#pragma once
// The toolkit's rules that need no window: reading a number typed into a box, the width a list's filling
// column gets, and how much of a cell text fits a list view's buffer. Pure functions; thread-safe.

#include <cstdint>
#include <string_view>
#include <vector>

namespace app {

// The trimmed text as a decimal integer (optional sign) raised to min, then lowered to max; fallback,
// unclamped, for any other text, an empty one or a number out of the 64-bit range.
int64_t parseNum(std::string_view text, int64_t fallback, int64_t min, int64_t max);

// The width of the filling column of a list `available` pixels wide: available minus the fixed columns'
// widths minus a scroll-bar allowance of 26, but never below 120 (both at 96 dpi, scaled by dpi).
// fixedWidths are already scaled.
int fillWidth(int available, const std::vector<int>& fixedWidths, int dpi);

// How many UTF-16 code units of a text of `length` units are copied into a buffer of `capacity` units
// that must end in a zero.
size_t unitsThatFit(size_t length, size_t capacity);

}  // namespace app
