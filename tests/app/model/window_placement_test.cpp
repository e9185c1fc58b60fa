#include "app/model/window_placement.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(WindowPlacement, TheWindowKeepsItsBoxWhereItFitsElseMovesAndShrinksIntoTheWorkArea) {
  const ScreenBox at144{90, 60, 1620, 1110};  // the window's own box at 144 dpi
  const struct {
    ScreenBox work, want;
  } cases[] = {
      {{0, 0, 2400, 1600}, at144},                  // room enough: as it is
      {{0, 0, 1920, 1080}, {90, 0, 1620, 1080}},    // a 150 % laptop: as tall as the screen, from its top
      {{0, 0, 1920, 1032}, {90, 0, 1620, 1032}},    // the same above a task bar
      {{0, 0, 1366, 768}, {0, 0, 1366, 768}},       // smaller than the window both ways
      {{0, 40, 1700, 1200}, {80, 60, 1620, 1110}},  // a task bar on top, a narrow screen: moved left
      {{0, 0, 0, 0}, at144},                        // no work area known
  };
  for (const auto& c : cases) {
    const ScreenBox got = fitInWorkArea(at144, c.work);
    EXPECT_EQ(got, c.want) << c.work.width << "x" << c.work.height << " at " << c.work.left << "," << c.work.top << ": "
                           << got.left << "," << got.top << " " << got.width << "x" << got.height;
  }
}

TEST(WindowPlacement, TheMinimumSizeYieldsOnlyToASmallerWorkArea) {
  EXPECT_EQ(minimumFor(1470, 1920), 1470);
  EXPECT_EQ(minimumFor(990, 1032), 990);
  EXPECT_EQ(minimumFor(990, 768), 768);
  EXPECT_EQ(minimumFor(990, 0), 990);  // no work area known
}

}  // namespace
}  // namespace app
