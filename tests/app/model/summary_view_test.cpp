/*
 * Checks the texts and numbers shown for a provider summary. Rows with made-up classes go through
 * mx::Summarize, and the result is turned into table rows, a header and chart bars that are
 * compared literally. The gate that decides when a recount may run is driven with invented clock
 * times, so no test has to wait.
 */
#include "app/model/summary_view.h"

#include <gtest/gtest.h>

#include "support/classes.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using mx::testing::makeClass;

TEST(SummaryView, TableOfProvidersClassificationsAndCategories) {
  auto a = makeClass("a.test", "A", "Popular/Known Provider", "mailbox");
  auto b = makeClass("b.test", "B", "Private/Custom Domain");
  auto empty = makeClass("", "", "");
  // Three addresses over two classes give shares of 2/3 and 1/3, shown as 66.7% and 33.3%.
  std::vector<mx::Row> rows = {{"1@a.test", a}, {"2@a.test", a}, {"3@b.test", b}};
  auto table = summaryTable(mx::Summarize(rows));
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table[0], (SummaryRow{"Provider", "A", "2", "66.7%"}));
  EXPECT_EQ(table[1], (SummaryRow{"Provider", "B", "1", "33.3%"}));
  EXPECT_EQ(table[2], (SummaryRow{"Classification", "Popular/Known Provider", "2", "66.7%"}));
  // Categories by their labels; a row without one keeps the summary's "(none)".
  EXPECT_EQ(table[table.size() - 2], (SummaryRow{"Category", "Mailbox provider", "2", "66.7%"}));
  EXPECT_EQ(table.back(), (SummaryRow{"Category", "(none)", "1", "33.3%"}));
  EXPECT_EQ(summaryHeader(3), "Provider summary \u2014 3 addresses");
  EXPECT_EQ(summaryHeader(1234567), "Provider summary \u2014 1,234,567 addresses");

  std::vector<mx::Row> blank = {{"x", empty}};
  table = summaryTable(mx::Summarize(blank));
  EXPECT_EQ(table[0], (SummaryRow{"Provider", "(empty)", "1", "100.0%"}));
}

TEST(SummaryView, BarsOfTheLargestTenAndTheRest) {
  std::vector<mx::Row> rows;
  std::vector<mx::ClassRef> classes;
  for (int p = 0; p < 12; ++p) {  // provider p has 12 - p addresses
    classes.push_back(makeClass("p" + std::to_string(p) + ".test", "P" + std::to_string(p), "Popular/Known Provider"));
    for (int i = p; i < 12; ++i) rows.push_back({"x@p" + std::to_string(p) + ".test", classes.back()});
  }
  // Ten bars and one for the rest. A length is relative to the largest bar, while the percentage
  // is of the total: P9 has 3 addresses, so its length is 3/12, and "Other" has 2 + 1 = 3 of 78,
  // which is 3.8%.
  const std::vector<ShareBar> bars = shareBars(mx::Summarize(rows));  // 78 addresses
  ASSERT_EQ(bars.size(), 11u);
  EXPECT_EQ(bars[0], (ShareBar{"P0", "12 (15.4%)", 1.0}));
  EXPECT_EQ(bars[9].Label, "P9");
  EXPECT_DOUBLE_EQ(bars[9].Length, 3.0 / 12.0);
  EXPECT_EQ(bars[10], (ShareBar{"Other", "3 (3.8%)", 3.0 / 12.0}));  // P10 and P11
  EXPECT_TRUE(shareBars(mx::Summarize({})).empty());
}

TEST(SummaryView, RecountsAtMostEveryTwoSecondsAndOnlyOnChange) {
  SummaryGate gate;
  const auto t0 = SummaryGate::Clock::time_point{} + 100s;
  EXPECT_TRUE(gate.begin(false, 10, t0));
  // A refused call neither restarts the two seconds nor uses up its count: the same 20 is accepted
  // one millisecond later.
  EXPECT_FALSE(gate.begin(false, 20, t0 + 1999ms));  // too soon
  EXPECT_TRUE(gate.begin(false, 20, t0 + 2s));
  EXPECT_FALSE(gate.begin(false, 20, t0 + 10s));  // unchanged
  EXPECT_TRUE(gate.begin(true, 20, t0 + 10s));    // forced: always
  // A new run with no rows yet is recounted once the spacing has passed, so old figures do not stay.
  gate.forget();
  // forget() does not lift the spacing. The forced recount at t0 + 10s still counts, so one second
  // later is refused and two seconds later passes.
  EXPECT_FALSE(gate.begin(false, 0, t0 + 11s));
  EXPECT_TRUE(gate.begin(false, 0, t0 + 12s));
}

}  // namespace
}  // namespace app
