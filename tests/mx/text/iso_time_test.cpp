/*
 * Checks that times are written in one fixed UTC form with milliseconds, and that the parser reads
 * this form back and refuses near misses.
 */
#include "mx/text/iso_time.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

TEST(Time, IsoForm) {
  using namespace std::chrono;
  auto t = sys_days{2024y / March / 7} + 9h + 15min + 2s + 123ms + 999us;
  // The extra 999 microseconds are cut off, not rounded up to .124.
  EXPECT_EQ(isoTime(t), "2024-03-07T09:15:02.123Z");
  std::string now = isoNow();
  ASSERT_EQ(now.size(), 24u);
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

TEST(Time, FixedWidthAcrossLeapDays) {
  using namespace std::chrono;
  EXPECT_EQ(isoTime(sys_days(1970y / 1 / 1) + 0ms), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(isoTime(sys_days(2024y / 2 / 29) + 23h + 59min + 59s + 999ms), "2024-02-29T23:59:59.999Z");
  EXPECT_EQ(isoTime(system_clock::now()).size(), 24u);
}

TEST(Time, ParsesWhatItWrites) {
  using namespace std::chrono;
  // Whole milliseconds, since anything finer would be lost in the text and the round trip would
  // not match.
  const auto t = sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms;
  EXPECT_EQ(parseIsoTime(isoTime(t)), t);
  EXPECT_EQ(parseIsoTime("2024-03-07T09:15:02Z"), sys_days{2024y / March / 7} + 9h + 15min + 2s);
  // The right shape is not enough: 2023 had no 29 February, hour 24 and month 13 are out of range,
  // and a sign cannot stand in for a digit.
  for (const char* bad :
       {"", "2024-03-07", "2024-03-07T09:15:02.123", "2023-02-29T00:00:00Z", "2024-03-07T24:00:00Z",
        "2024-13-07T09:15:02Z", "2024-03-07 09:15:02Z", "+024-03-07T09:15:02Z", "2024-03-07T09:15:02.12xZ"})
    EXPECT_FALSE(parseIsoTime(bad)) << bad;
}

}  // namespace
}  // namespace mx
