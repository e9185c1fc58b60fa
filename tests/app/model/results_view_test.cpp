#include "app/model/results_view.h"

#include <gtest/gtest.h>

#include "run_fixture.h"
#include "support/classes.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using mx::testing::makeClass;

TEST(ResultsView, FilterFromTheControls) {
  std::vector<std::string> names = {"Acme Mail", "Zed"};
  // Item 0 of the provider control means no filter, so item 2 selects names[1], "Zed". The search
  // text is trimmed and lower-cased here.
  filterSpec s = filterFrom("  MiXed Case  ", 2, names, 4);
  EXPECT_EQ(s.search, "mixed case");
  EXPECT_EQ(s.prov, "Zed");
  EXPECT_EQ(s.cls, "NXDOMAIN");
  EXPECT_TRUE(s.active());
  filterSpec all = filterFrom(" \t ", 0, names, 0);
  EXPECT_FALSE(all.active());
  // With two names the valid items are 0 to 2, so item 3 is the first one out of range.
  EXPECT_EQ(filterFrom("", 3, names, 10).prov, "");  // items out of range select nothing
  EXPECT_EQ(filterFrom("", 3, names, 10).cls, "");
}

TEST(ResultsView, MatchLooksAtAddressDomainProviderAndPrimaryMX) {
  auto c = makeClass("Example.TEST", "Acme Mail", "Popular/Known Provider", "mailbox", "MX1.Acme-Mail.test");
  struct Case {
    filterSpec spec;
    bool want;
  };
  // The search texts are in lower case, as filterFrom delivers them, and match finds them in
  // fields of mixed case. All parts of a spec must hold: the last case fits by address and
  // provider but fails on the classification.
  for (const auto& [spec, want] : {
           Case{{"", "", ""}, true},
           Case{{"jane", "", ""}, true},          // address
           Case{{"example.test", "", ""}, true},  // domain, lower-cased
           Case{{"acme mail", "", ""}, true},     // provider
           Case{{"mx1.acme", "", ""}, true},      // primary MX
           Case{{"popular", "", ""}, false},      // the classification is not searched
           Case{{"hosted", "", ""}, false},       // nor the note
           Case{{"", "Acme Mail", ""}, true},
           Case{{"", "acme mail", ""}, false},  // the provider compares exactly
           Case{{"", "", "Popular/Known Provider"}, true},
           Case{{"", "", "No MX"}, false},
           Case{{"jane", "Acme Mail", "No MX"}, false},
       })
    EXPECT_EQ(match(spec, "Jane.Doe@Example.TEST", *c), want) << spec.search << "|" << spec.prov << "|" << spec.cls;
}

TEST(ResultsView, FilteredIndexesProvidersAndCopiedLines) {
  auto acme = makeClass("a.test", "Acme Mail", "Popular/Known Provider");
  auto priv = makeClass("b.test", "Private/Custom Domain", "Private/Custom Domain");
  auto none = makeClass("c.test", "", "NXDOMAIN");
  std::vector<mx::Row> rows = {{"x@a.test", acme}, {"y@b.test", priv}, {"z@a.test", acme}, {"w@c.test", none}};
  EXPECT_EQ(filterIndexes(rows, {"", "Acme Mail", ""}), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(filterIndexes(rows, {"b.test", "", ""}), (std::vector<uint32_t>{1}));

  auto names = providerNames(rows);
  EXPECT_EQ(names, (std::vector<std::string>{"Acme Mail", "Private/Custom Domain"}));
  EXPECT_EQ(providerItemFor(names, "Private/Custom Domain"), 2);
  EXPECT_EQ(providerItemFor(names, "Gone"), 0);
  EXPECT_EQ(providerItemFor(names, ""), 0);
  EXPECT_EQ(classificationNames(rows),
            (std::vector<std::string>{"NXDOMAIN", "Popular/Known Provider", "Private/Custom Domain"}));

  // A comma in the address makes a quoted field; the line has no line end.
  std::string line = copyLine({"\"odd,name\"@a.test", acme});
  EXPECT_TRUE(line.starts_with("\"\"\"odd,name\"\"@a.test\",")) << line;
  EXPECT_FALSE(line.ends_with("\n"));
  EXPECT_FALSE(line.ends_with("\r"));
}

TEST(ResultsView, CellsAndCountLines) {
  mx::Row row{"x@a.test", makeClass("a.test", "Acme Mail", "NXDOMAIN", "", "mx.a.test")};
  std::vector<std::string> cells;
  // Row indexes start at 0 and the first column shows them from 1, so index 41 reads "42".
  for (int col = 0; col < 7; ++col) cells.push_back(resultCell(41, col, row));
  EXPECT_EQ(cells, (std::vector<std::string>{"42", "x@a.test", "a.test", "mx.a.test", "Acme Mail", "NXDOMAIN",
                                             "Domain not found"}));
  // The number needs only the index, so it is shown even when the row itself is not available.
  EXPECT_EQ(resultCell(0, 0, std::nullopt), "1");
  EXPECT_EQ(resultCell(0, 1, std::nullopt), "");

  EXPECT_EQ(countLine(false, {}, 0), "No results yet.");
  EXPECT_EQ(countLine(true, {false, 0, 0}, 1234), "1,234 results");
  EXPECT_EQ(countLine(true, {true, 0, 1234}, 1234), "Showing 0 of 1,234");
  // The total comes from the current row count, 2,000, and not from the 5 stored in the view.
  EXPECT_EQ(countLine(true, {true, 1000, 5}, 2000), "Showing 1,000 of 2,000");
}

TEST(ResultsView, RowsShownFilteredBelongToTheirRun) {
  std::map<std::string, std::string> mxOf = {{"a.test", "mx1.acme-mail.test"}, {"b.test", "mx.b.test"}};
  auto providers = std::vector<mx::Provider>{testing::providerFor("Acme Mail", "acme-mail.test")};
  auto first = testing::finishedRun({"one@a.test", "two@b.test", "three@a.test"}, mxOf, providers);
  ASSERT_EQ(first->RowCount(), 3u);

  FilterState state;
  EXPECT_FALSE(state.rowForDisplay(nullptr, 0));
  state.showAll(first);
  EXPECT_EQ(state.rowForDisplay(first, 1)->Email, "three@a.test");  // rows of one domain come together
  EXPECT_FALSE(state.rowForDisplay(first, 3));

  auto idx = filterIndexes(first->Rows().rows(), {"", "", "Private/Custom Domain"});
  // The indexes are stored with their run, which lets rowForDisplay refuse them for another run,
  // and with the row count at the time of filtering, which view reports as total.
  state.store(idx, first, first->RowCount());
  auto v = state.view();
  EXPECT_TRUE(v.filtered);
  EXPECT_EQ(v.shown, 1u);
  EXPECT_EQ(v.total, 3u);
  // Display row 0 is looked up through the stored indexes, so it gives the first match and not the
  // first row of the run.
  EXPECT_EQ(state.rowForDisplay(first, 0)->Email, "two@b.test");
  // The run has three rows, but only one index is stored, so display row 1 does not exist.
  EXPECT_FALSE(state.rowForDisplay(first, 1));

  // A new run: the old indexes are not used for it, before or after the view is reset.
  auto second = testing::finishedRun({"x@b.test", "y@b.test"}, mxOf, providers);
  // The second run does have a row 0, but the stored filter belongs to the first run, so nothing
  // is returned.
  EXPECT_FALSE(state.rowForDisplay(second, 0));
  state.reset();
  v = state.view();
  EXPECT_FALSE(v.filtered);
  EXPECT_EQ(v.total, 0u);
  // After the reset, display rows are the run's own rows again, without a call to showAll for the
  // new run.
  EXPECT_EQ(state.rowForDisplay(second, 1)->Email, "y@b.test");
}

TEST(ResultsView, FilterRequestsOnePerSecondOneAtATime) {
  FilterRequests req;
  // Times are passed in by the caller, so the test covers the one-second spacing without waiting.
  const auto t0 = FilterRequests::Clock::time_point{} + 100s;
  auto g1 = req.begin(false, t0);
  ASSERT_TRUE(g1);
  EXPECT_FALSE(req.begin(true, t0 + 5s));  // a task is running: dropped, even when forced
  req.finished();
  EXPECT_FALSE(req.begin(false, t0 + 999ms));  // within a second of the last start
  auto g2 = req.begin(true, t0 + 999ms);       // forcing skips the spacing
  ASSERT_TRUE(g2);
  // Each accepted request gets a higher number than the one before; a result carrying an older
  // number is out of date.
  EXPECT_GT(*g2, *g1);
  EXPECT_FALSE(req.isLatest(*g1));
  EXPECT_TRUE(req.isLatest(*g2));
  req.finished();
  // The spacing runs from the last start, the forced one at 999 ms: 1998 ms is 999 ms later and
  // refused, 1999 ms is exactly one second later and accepted.
  EXPECT_FALSE(req.begin(false, t0 + 1998ms));
  auto g3 = req.begin(false, t0 + 1999ms);
  ASSERT_TRUE(g3);
  // Clearing the filter while that task runs: its result must not bring the old filter back.
  req.supersede();
  EXPECT_FALSE(req.isLatest(*g3));
}

// Widths by content, with every text 7 pixels a character and 10 of margins.
TEST(ResultsView, ColumnClaimsComeFromATypicalRowAndTheTextsShown) {
  ColumnSizing sizing;
  sizing.textWidth = [](std::string_view text) { return static_cast<int>(text.size()) * 7; };
  sizing.pad = 10;
  sizing.minWidth = 60;
  sizing.maxWidth = 400;
  sizing.nominal = {80, 240, 160, 210, 150, 150, 160};
  const auto px = [](std::string_view text) { return static_cast<int>(text.size()) * 7 + 10; };

  // Before any row: the nominal widths, and room for every classification and note; "#", Classification
  // and Note are never cut.
  auto claims = resultColumnClaims({}, 0, {}, sizing);
  ASSERT_EQ(claims.size(), 7u);
  EXPECT_EQ(claims[0].want, px("1000"));
  EXPECT_EQ(claims[0].least, claims[0].want);
  EXPECT_EQ(claims[1].want, 240);
  EXPECT_EQ(claims[1].least, 60);
  EXPECT_EQ(claims[5].least, px("Self-hosted / A-record"));
  EXPECT_EQ(claims[6].least, px("Unreachable (TW-E601)"));

  // Nine rows of one typical shape and one long address: the typical row is read whole; Domain, part of
  // every address, is the column that gives way first.
  auto acme =
      makeClass("northfield-dental.test", "Acme", "Popular/Known Provider", "mailbox", "mx1.northfield-dental.test");
  std::vector<mx::Row> rows(9, mx::Row{"bschmidt@northfield-dental.test", acme});
  rows.push_back({std::string(120, 'x') + "@northfield-dental.test", acme});
  claims = resultColumnClaims(rows, 1234567, {}, sizing);
  EXPECT_EQ(claims[0].want, px("1234567"));
  EXPECT_EQ(claims[1].want, px("bschmidt@northfield-dental.test"));
  EXPECT_EQ(claims[2].want, px("northfield-dental.test"));
  EXPECT_TRUE(claims[2].yieldsFirst);
  EXPECT_FALSE(claims[1].yieldsFirst || claims[3].yieldsFirst || claims[4].yieldsFirst);
  EXPECT_EQ(claims[3].want, px("mx1.northfield-dental.test"));
  EXPECT_EQ(claims[4].want, px("Provider"));  // a short name still gets its title's room
  // Only the classifications shown (of the sample, and of all rows when known) need room.
  EXPECT_EQ(claims[5].want, px("Popular/Known Provider"));
  EXPECT_EQ(claims[6].want, px("Hosted mail"));
  const std::vector<std::string> alsoTimeouts = {"Timeout"};
  EXPECT_EQ(resultColumnClaims(rows, 10, alsoTimeouts, sizing)[6].want, px("Unreachable (TW-E601)"));
  // At most maxWidth is ever wanted.
  std::vector<mx::Row> longMX(3, mx::Row{"a@b.test", makeClass("b.test", "B", "", "", std::string(200, 'm'))});
  EXPECT_EQ(resultColumnClaims(longMX, 3, {}, sizing)[3].want, 400);

  EXPECT_EQ(widthSamplePositions(3), (std::vector<size_t>{0, 1, 2}));
  const auto spread = widthSamplePositions(1000000);
  ASSERT_EQ(spread.size(), kWidthSampleRows);
  EXPECT_EQ(spread.back(), (kWidthSampleRows - 1) * 1000000 / kWidthSampleRows);
}

// Quick changes of the boxes while a task runs: the requests are dropped, so the task's end decides.
TEST(ResultsView, AFilterThatChangedWhileATaskRanIsAppliedWhenItEnds) {
  const filterSpec nx{"", "", "NXDOMAIN"}, selfHosted{"", "", "Self-hosted / A-record"}, all{};
  EXPECT_FALSE(refilterNeeded(nx, nx, true));           // the list shows what the boxes show
  EXPECT_TRUE(refilterNeeded(nx, selfHosted, true));    // the boxes moved on meanwhile
  EXPECT_TRUE(refilterNeeded(nx, nx, false));           // a new run began under the same filter
  EXPECT_FALSE(refilterNeeded(all, selfHosted, true));  // cleared: the list was shown whole at once
}

TEST(ResultsView, TickActions) {
  EXPECT_EQ(tickAction({false, 0, 0}, false, 10, 10), TickAction::none);
  EXPECT_EQ(tickAction({false, 0, 0}, false, 12, 10), TickAction::setCount);
  EXPECT_EQ(tickAction({true, 3, 12}, true, 12, 3), TickAction::none);
  EXPECT_EQ(tickAction({true, 3, 12}, true, 15, 3), TickAction::refilter);
  // A new run under an active filter: its rows are filtered, never shown whole.
  EXPECT_EQ(tickAction({false, 0, 0}, true, 0, 0), TickAction::refilter);
}

}  // namespace
}  // namespace app
