/*
 * Checks the texts shown to the user during and after a sort: grouped numbers, elapsed time, the
 * progress line and the closing message. All are plain functions of their arguments.
 */
#include "mx/run/sort_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mx {
namespace {

TEST(SortText, NumbersAndElapsedTimes) {
  struct Case {
    int64_t n;
    const char* want;
  };
  // INT64_MIN has no positive counterpart in 64 bits, so simply negating it would overflow.
  for (auto c : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{-1234, "-1,234"}, Case{1234567, "1,234,567"},
                 Case{INT64_MIN, "-9,223,372,036,854,775,808"}})
    EXPECT_EQ(commas64(c.n), c.want) << c.n;
  // Halves round up, so 1499 ms is 1s and 1500 ms is 2s; a negative time shows as 0s.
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
  // 1 of 3 is cut to 333, and a total of 0 gives 0, not a division by zero.
  EXPECT_EQ(progressPermille(1, 3), 333);
  EXPECT_EQ(progressPermille(5, 0), 0);

  EXPECT_EQ(FinishMessage({false, 1234, 125000, false, false, 0}), "Finished: 1,234 addresses sorted in 2m5s.");
  EXPECT_EQ(FinishMessage({true, 7, 0, false, true, 0}),
            "Cancelled: 7 addresses sorted in 0s. The Excel file could not be written (TW-E407).");
  // With both file failures set, only the wider sentence appears and the Excel one is left out.
  EXPECT_EQ(FinishMessage({false, 7, 1000, true, true, 2}),
            "Finished: 7 addresses sorted in 1s. Some result files could not be written (TW-E407). 2 domain(s) hit "
            "an internal error (TW-E902).");
  EXPECT_EQ(dnsModeLabel("doh"), "DNS-over-HTTPS");
  EXPECT_EQ(dnsModeLabel("system"), "direct DNS");
  EXPECT_EQ(dnsModeLabel("auto"), "auto");
}

}  // namespace
}  // namespace mx
