/*
 * Checks durationText, which rounds a duration to whole seconds and writes it as hours, minutes
 * and seconds, with a minus sign for negative results.
 */
#include "base/duration_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, RoundsHalvesAwayFromZeroAndDropsLeadingZeroUnits) {
  // Rounding comes before the split into units: 7325.5 s becomes 7326 s, hence 2h2m6s. -400 ms
  // rounds to zero and loses its sign.
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {0ms, "0s"},
      {499ms, "0s"},
      {500ms, "1s"},
      {9'400ms, "9s"},
      {42s, "42s"},
      {185s, "3m5s"},
      {3'607s, "1h0m7s"},
      {3'600'499ms, "1h0m0s"},
      {7'325'500ms, "2h2m6s"},
      {-400ms, "0s"},
      {-1'500ms, "-2s"},
      {-65s, "-1m5s"},
      // The ends of the range: no overflow on the way to the text.
      {std::chrono::nanoseconds::max(), "2562047h47m17s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m17s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(durationText(d), text) << d.count();
}

}  // namespace
}  // namespace base
