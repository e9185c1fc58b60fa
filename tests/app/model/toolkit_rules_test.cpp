/*
 * Checks three small rules for window controls: reading a number from a box, sizing a column to
 * the space left over, and limiting text to a buffer.
 */
#include "app/model/toolkit_rules.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Text that is no number, or overflows 64 bits, gives the fallback 7 as it is, even below the
// minimum of 500; only a parsed number is clamped.
TEST(ParseNum, TrimsClampsAndFallsBack) {
  struct Case {
    const char* text;
    int64_t min, max, want;
  };
  const Case cases[] = {
      {"  1200 ", 500, 30000, 1200},
      {"50", 500, 30000, 500},
      {"99999", 500, 30000, 30000},
      {"abc", 500, 30000, 7},
      {"", 500, 30000, 7},
      {"-3", 0, 8, 0},
      {"+4", 0, 8, 4},
      {"12x", 0, 100, 7},
      {"99999999999999999999", 0, 8, 7},
      {"\u00a05\u3000", 0, 8, 5},
      {"- 3", 0, 8, 7},
      {"++1", 0, 8, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNum(c.text, 7, c.min, c.max), c.want) << '"' << c.text << '"';
}

TEST(FillWidth, TakesTheRestButNeverLessThanTheFloor) {
  // 600 - 300 leaves 300, less a margin of 26. The margin and the floor of 120 grow with the last
  // argument: at 144 they are 39 and 180.
  EXPECT_EQ(fillWidth(600, {200, 100}, 96), 274);
  EXPECT_EQ(fillWidth(300, {200, 100}, 96), 120);
  EXPECT_EQ(fillWidth(900, {300, 150}, 144), 900 - 450 - 39);
  EXPECT_EQ(fillWidth(100, {}, 144), 180);
}

TEST(UnitsThatFit, LeavesRoomForTheZero) {
  EXPECT_EQ(unitsThatFit(300, 260), 259u);
  EXPECT_EQ(unitsThatFit(10, 260), 10u);
  EXPECT_EQ(unitsThatFit(259, 260), 259u);
  // One unit is kept for the closing zero, so a buffer of 1 holds no text; size 0 must not wrap
  // below zero.
  EXPECT_EQ(unitsThatFit(5, 1), 0u);
  EXPECT_EQ(unitsThatFit(5, 0), 0u);
}

}  // namespace
}  // namespace app
