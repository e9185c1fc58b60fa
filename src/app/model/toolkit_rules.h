#pragma once
// The toolkit's rules that need no window: reading a number typed into a box, the width a list's filling
// column gets, how a list's columns share its width, and how much of a cell text fits a list view's buffer. Pure
// functions; thread-safe.

#include <cstdint>
#include <optional>
#include <span>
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

// A list column's claim on the list's width, in pixels: what its content wants, the least it is given,
// whether it gives way before the others (its content is shown elsewhere too), and the width the user
// gave it by dragging its divider, which it keeps.
struct ColumnClaim {
  int want = 0;
  int least = 0;
  bool yieldsFirst = false;
  std::optional<int> userWidth;
};

// The columns' widths in `available` pixels, shared by content: a column the user sized keeps its width;
// when what the others want fits, each gets it and the filling column (fillIndex) also what is left over.
// Otherwise the columns that yield first give way, down to their least; when that is not enough, each
// gets its least and the room beyond is shared in proportion to what each still wants. When even the
// least do not fit, each gets its least (the list scrolls sideways).
std::vector<int> shareColumnWidths(int available, std::span<const ColumnClaim> claims, size_t fillIndex);

// A high percentile of measured widths (the width that nine in ten reach at most), for what a column's
// content wants without letting a few long texts take the room; 0 for none.
int typicalWidth(std::vector<int> widths);

// How many UTF-16 code units of a text of `length` units are copied into a buffer of `capacity` units
// that must end in a zero.
size_t unitsThatFit(size_t length, size_t capacity);

}  // namespace app
