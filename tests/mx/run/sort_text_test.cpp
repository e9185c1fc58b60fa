/*
 * Pins the exact wording of the figures shown during and after a sort. Numbers and durations are
 * formatted on their own and then appear inside the progress text, which ProgressLine extends with
 * a rate and a time left once it has enough to estimate from. TerminalProgressLine puts a bar in
 * front and shortens the rest to stay within the given width.
 */
#include "mx/run/sort_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace mx {
namespace {

TEST(SortText, NumbersAndElapsedTimes) {
  struct Case {
    int64_t n;
    const char* want;
  };
  // INT64_MIN has no positive counterpart in int64_t, so it catches a formatter that simply
  // negates its input.
  for (auto c : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{-1234, "-1,234"}, Case{1234567, "1,234,567"},
                 Case{INT64_MIN, "-9,223,372,036,854,775,808"}})
    EXPECT_EQ(commas64(c.n), c.want) << c.n;
  // Rounds to the nearest second, 1499 down and 1500 up. Zero minutes stay once there are hours,
  // and a negative time reads as 0s.
  for (auto c : {Case{0, "0s"}, Case{1499, "1s"}, Case{1500, "2s"}, Case{45000, "45s"}, Case{125000, "2m5s"},
                 Case{3607000, "1h0m7s"}, Case{-3000, "0s"}})
    EXPECT_EQ(elapsedText(c.n), c.want) << c.n;
}

TEST(SortText, ProgressAndClosingLines) {
  ProgressFigures p{1200, 5000, 10, 40, 3400, false, false};
  EXPECT_EQ(ProgressText(p), "Sorted 1,200 / 5,000 addresses  \u00b7  10 / 40 domains  \u00b7  3s");
  p.Cancelled = true;
  EXPECT_EQ(ProgressText(p),
            "Sorted 1,200 / 5,000 addresses  \u00b7  10 / 40 domains  \u00b7  3s  \u00b7  Cancelling\u2026");
  p.Paused = true;  // paused wins over cancelling
  EXPECT_TRUE(ProgressText(p).ends_with("  \u00b7  Paused"));
  EXPECT_EQ(progressPermille(1, 3), 333);
  // A total of zero gives 0 instead of a division by zero.
  EXPECT_EQ(progressPermille(5, 0), 0);

  EXPECT_EQ(FinishMessage({false, 1234, 125000, false, false, 0}), "Finished: 1,234 addresses sorted in 2m5s.");
  EXPECT_EQ(FinishMessage({true, 7, 0, false, true, 0}),
            "Cancelled: 7 addresses sorted in 0s. The Excel file could not be written (TW-E407).");
  // With both write flags set, the sentence on result files takes the place of the one on the
  // Excel file.
  EXPECT_EQ(FinishMessage({false, 7, 1000, true, true, 2}),
            "Finished: 7 addresses sorted in 1s. Some result files could not be written (TW-E407). 2 domain(s) hit "
            "an internal error (TW-E902).");
  EXPECT_EQ(dnsModeLabel("doh"), "DNS-over-HTTPS");
  EXPECT_EQ(dnsModeLabel("system"), "direct DNS");
  EXPECT_EQ(dnsModeLabel("auto"), "auto");
}

// Counts the bytes that do not continue a UTF-8 character, so the two-byte middle dot is one
// column.
size_t columnsOf(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(SortText, ProgressLinesKeepTheRateAndTimeLeftWithinTheTerminal) {
  // 3 s in, 10 of 40 domains done: 400 addresses/s and 9 s left.
  const ProgressFigures small{1200, 5000, 10, 40, 3000, false, false};
  EXPECT_EQ(ProgressLine(small),
            "Sorted 1,200 / 5,000 addresses  \u00b7  10 / 40 domains  \u00b7  3s  \u00b7  400 addresses/s  \u00b7  "
            "about 9s left");
  EXPECT_EQ(TerminalProgressLine(small, 200), "[#####...................] " + ProgressLine(small));
  // The bar follows addresses and rounds down: 24% of 12 cells is 2.88, so 2 are filled. Domains,
  // at 25%, would fill 3.
  EXPECT_EQ(TerminalProgressLine(small, 80),
            "[##..........] 1,200 / 5,000 addresses \u00b7 10 / 40 domains \u00b7 3s \u00b7 400/s \u00b7 9s left");

  // A long run of a large list: the numbers alone pass 80 columns.
  const ProgressFigures large{12'345'678, 20'000'000, 123'456, 1'000'000, 3'723'000, false, false};
  for (size_t columns : {120u, 80u, 60u, 40u, 30u}) {
    const std::string line = TerminalProgressLine(large, columns);
    EXPECT_LT(columnsOf(line), columns) << line;
    EXPECT_NE(line.find("3,316/s"), std::string::npos) << line;
    EXPECT_NE(line.find("7h20m33s left"), std::string::npos) << line;
  }
  // When even the short form does not fit, the line is cut to one column less than the width.
  EXPECT_EQ(columnsOf(TerminalProgressLine(large, 10)), 9u);

  // No estimate in the first seconds, nor while paused.
  for (ProgressFigures early :
       {ProgressFigures{10, 50, 1, 5, 2999, false, false}, ProgressFigures{10, 50, 1, 5, 9000, true, false}}) {
    // 2,999 ms is just short of the 3,000 ms at which the small run above already gets its
    // estimate.
    EXPECT_EQ(ProgressLine(early), ProgressText(early));
    EXPECT_EQ(TerminalProgressLine(early, 80).find("/s"), std::string::npos);
  }
}

}  // namespace
}  // namespace mx
