/*
 * Pins the exact wording of the about text, and the rules by which the log view is refilled and
 * its lines are joined.
 */
#include "app/model/about_logs.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(AboutText, VersionAndCounts) {
  EXPECT_EQ(aboutText(12, 3),
            "Tarnwick 2.1.0.0 (native Windows edition)\r\n\r\n"
            "Sorts email lists by the mail provider behind each domain, using MX lookups.\r\n"
            "Provider rules: 12 built-in, 3 custom.\r\n\r\n"
            "Results are saved live while sorting, so nothing is lost if the app is closed.\r\n"
            "For support, send the files in the logs folder next to the app.");
}

TEST(LogsView, RefillOnlyWhenForcedOrTheVersionMoved) {
  struct Case {
    bool force;
    int64_t version, last;
    bool want;
  } cases[] = {{false, 5, 5, false}, {false, 6, 5, true}, {true, 5, 5, true}, {false, 0, -1, true}};
  // In the last case a last value of -1 differs from version 0, so a refill happens even before
  // the version has moved.
  for (const auto& c : cases) EXPECT_EQ(logsNeedRefill(c.force, c.version, c.last), c.want);
  const std::vector<std::string> lines{"one", "two"};
  // CR LF stands between lines and not after the last one; an empty list gives an empty text.
  EXPECT_EQ(logsText(lines), "one\r\ntwo");
  EXPECT_EQ(logsText({}), "");
}

}  // namespace
}  // namespace app
