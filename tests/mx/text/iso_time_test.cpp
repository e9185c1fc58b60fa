/*
 * Checks that times are written in UTC with exactly three fraction digits, giving 24 characters
 * each time.
 */
#include "mx/text/iso_time.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

TEST(Time, IsoForm) {
  using namespace std::chrono;
  // The extra 999 microseconds are cut off, not rounded: 2.123999 s is written as 02.123, not
  // 02.124.
  auto t = sys_days{2024y / March / 7} + 9h + 15min + 2s + 123ms + 999us;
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

}  // namespace
}  // namespace mx
