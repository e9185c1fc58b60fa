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

TEST(ShareColumnWidths, ByContentKeepingWhatTheUserSet) {
  // "#", Email (fills), Domain, Primary MX.
  const std::vector<ColumnClaim> claims = {
      {70, 70, false, {}}, {200, 80, false, {}}, {130, 60, false, {}}, {160, 80, false, {}}};
  // Room for all: each what it wants, the rest to Email.
  EXPECT_EQ(shareColumnWidths(660, claims, 1), (std::vector<int>{70, 300, 130, 160}));
  // Short of room: the least each, the spare shared by what each still lacks (120, 70, 80 of 270).
  EXPECT_EQ(shareColumnWidths(425, claims, 1), (std::vector<int>{70, 80 + 60, 60 + 35, 80 + 40}));
  // Not even the least fit: the least, and the list scrolls.
  EXPECT_EQ(shareColumnWidths(100, claims, 1), (std::vector<int>{70, 80, 60, 80}));
  // A width the user set stays whatever the room; the others share what is left.
  std::vector<ColumnClaim> sized = claims;
  sized[3].userWidth = 300;
  EXPECT_EQ(shareColumnWidths(660, sized, 1), (std::vector<int>{70, 80 + 94, 60 + 55, 300}));
  EXPECT_EQ(shareColumnWidths(200, sized, 1), (std::vector<int>{70, 80, 60, 300}));
  // The filling column sized by the user: the left-over room stays unused.
  sized[1].userWidth = 100;
  EXPECT_EQ(shareColumnWidths(900, sized, 1), (std::vector<int>{70, 100, 130, 300}));

  // Domain yields first: short of room, it alone gives way (to its least at most), then all share.
  std::vector<ColumnClaim> yielding = claims;
  yielding[2].yieldsFirst = true;
  EXPECT_EQ(shareColumnWidths(520, yielding, 1), (std::vector<int>{70, 200, 90, 160}));
  EXPECT_EQ(shareColumnWidths(490, yielding, 1), (std::vector<int>{70, 200, 60, 160}));
  EXPECT_EQ(shareColumnWidths(425, yielding, 1), (std::vector<int>{70, 140, 95, 120}));
}

TEST(TypicalWidth, NineInTenReachIt) {
  EXPECT_EQ(typicalWidth({}), 0);
  EXPECT_EQ(typicalWidth({50}), 50);
  std::vector<int> widths(100, 120);
  widths[3] = 900;  // one long address does not set the width
  EXPECT_EQ(typicalWidth(widths), 120);
  std::vector<int> rising;
  for (int i = 1; i <= 10; ++i) rising.push_back(i * 10);
  EXPECT_EQ(typicalWidth(rising), 90);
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
