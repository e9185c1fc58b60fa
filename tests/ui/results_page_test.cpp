// The Results and Summary pages through the real window: search and filters over a finished run, the
// "#" column, copy, export, a run whose rows appear while it goes on, and a million rows scrolled.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "page_driver.h"
#include "sort_setup.h"
#include "ui_keys.h"

namespace uitest {
namespace {

// Types into the search box and waits for the count line the filter gives. The box is emptied first (the
// unfiltered count line) so that a filter that shows as many rows as the last one is seen to arrive.
bool search(const App& app, std::wstring_view text, std::wstring_view count) {
  app.type(kSearch, L"");
  if (!waitUntil([&] { return countLine(app).ends_with(L" results"); }, 10s)) return false;
  app.type(kSearch, text);
  return waitUntil([&] { return countLine(app) == count; }, 10s);
}

std::vector<std::wstring> column(HWND list, int col) {
  std::vector<std::wstring> cells;
  for (int r = 0; r < listCount(list); ++r) cells.push_back(listCell(list, r, col));
  return cells;
}

TEST(ResultsPage, SearchFiltersCopyExportAndTheSummaryOfAFinishedRun) {
  const std::wstring work = scratchFolder();
  App app = App::launch(30s, sortSettings({unboundServer()}, work + L"\\results"));
  ASSERT_NE(app.window(), nullptr);
  HWND list = app.control(kResultsList);

  // Before any run.
  showPage(app, kResultsTab);
  EXPECT_EQ(countLine(app), L"No results yet.");
  postClick(app, kExportAll);
  auto box = app.answerMessageBox(IDOK);
  ASSERT_TRUE(box);
  EXPECT_NE(box->find(L"TW-E504"), std::wstring::npos) << narrow(*box);
  showPage(app, kSummaryTab);
  EXPECT_EQ(summaryHeader(app), L"No results yet. Run a sort first.");
  EXPECT_EQ(listCount(app.control(kSummaryList)), 0);

  showPage(app, kSortTab);
  ASSERT_TRUE(sortQuickList(app, work));
  EXPECT_TRUE(statusText(app).starts_with(L"Finished: 9 addresses")) << narrow(statusText(app));

  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"9 results"; })) << narrow(countLine(app));
  EXPECT_EQ(listCount(list), 9);
  for (int button : {kAddRule, kCopySelected}) {  // no row selected yet
    postClick(app, button);
    box = app.answerMessageBox(IDOK);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, L"Select a result row first.");
  }

  // The search is trimmed and lower-cased, and looks at address, domain, provider and primary MX only.
  ASSERT_TRUE(search(app, L"  EXAMPLE  ", L"Showing 2 of 9")) << narrow(countLine(app));
  EXPECT_EQ(column(list, 0), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(column(list, 4), (std::vector<std::wstring>{L"Example Mail", L"Example Mail"}));
  EXPECT_EQ(listCell(list, 0, 3), L"alpha.example.test");
  EXPECT_EQ(listCell(list, 0, 6), L"Hosted mail");
  ASSERT_TRUE(search(app, L"ADDR.test", L"Showing 2 of 9"));
  EXPECT_EQ(column(list, 2), (std::vector<std::wstring>{L"addr.test", L"addr.test"}));
  ASSERT_TRUE(search(app, L"nobody", L"Showing 2 of 9"));
  ASSERT_TRUE(search(app, L"popular", L"Showing 0 of 9"));      // the classification is not searched
  ASSERT_TRUE(search(app, L"not matched", L"Showing 0 of 9"));  // nor the note
  ASSERT_TRUE(search(app, L"", L"9 results"));

  // The provider filter lists the run's providers; with the classification filter, "#" counts the rows shown.
  ASSERT_TRUE(waitUntil([&] { return comboItems(app.control(kProviderFilter)).size() == 5; }));
  EXPECT_EQ(comboItems(app.control(kProviderFilter)),
            (std::vector<std::wstring>{L"All providers", L"Example Mail", L"NXDOMAIN", L"Null MX",
                                       L"Self-hosted / A-record"}));
  choose(app, kProviderFilter, 3);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"Showing 1 of 9"; })) << narrow(countLine(app));
  EXPECT_EQ(listCell(list, 0, 1), L"postmaster@nullmx.test");
  EXPECT_EQ(listCell(list, 0, 6), L"No mail accepted");
  choose(app, kProviderFilter, 0);
  choose(app, kClassFilter, 9);  // "Invalid Email"
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"Showing 2 of 9"; })) << narrow(countLine(app));
  EXPECT_EQ(column(list, 0), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(column(list, 5), (std::vector<std::wstring>{L"Invalid Email", L"Invalid Email"}));

  // A copied row with a comma in the address is a quoted CSV field, without the line end.
  choose(app, kClassFilter, 0);
  ASSERT_TRUE(search(app, L"odd", L"Showing 1 of 9"));
  selectRow(list, 0);
  app.click(kCopySelected);
  EXPECT_EQ(clipboardText(), L"\"\"\"odd,name\"\"@mx.test\",,,,,Invalid Email,");
  ASSERT_TRUE(search(app, L"nullmx", L"Showing 1 of 9"));
  selectRow(list, 0);
  pressWithControl(list, 'C');  // Ctrl+C in the list copies too
  EXPECT_EQ(clipboardText(), L"postmaster@nullmx.test,nullmx.test,,,Null MX,Null MX,");
  // Reported on this page; the Sort page keeps the run's closing line.
  EXPECT_EQ(app.read(kResultsReport), L"Copied selected row to clipboard.");
  EXPECT_TRUE(statusText(app).starts_with(L"Finished: 9 addresses")) << narrow(statusText(app));
  ASSERT_TRUE(search(app, L"", L"9 results"));
  screenshot(L"results_filtered_light");

  // Export all writes the run's folder again, and says where, in its box and on the page.
  const std::wstring runFolder = onlyRunFolder(work + L"\\results");
  ASSERT_FALSE(runFolder.empty());
  postClick(app, kExportAll);
  box = app.answerMessageBox(IDOK);
  ASSERT_TRUE(box);
  EXPECT_TRUE(std::regex_match(
      *box, std::wregex(L"Exported 9 rows \\([0-9]+ provider files, CSV, Excel and summary\\) to (.*)\\.")))
      << narrow(*box);
  EXPECT_TRUE(box->ends_with(L" to " + runFolder + L".")) << narrow(*box);
  EXPECT_EQ(app.read(kResultsReport), *box);
  EXPECT_TRUE(enabled(app, kExportAll));
  EXPECT_EQ(countLine(app), L"9 results");

  showPage(app, kSummaryTab);
  HWND summary = app.control(kSummaryList);
  ASSERT_TRUE(waitUntil([&] { return summaryHeader(app) == L"Provider summary \u2014 9 addresses"; }))
      << narrow(summaryHeader(app));
  ASSERT_GE(listCount(summary), 5);
  EXPECT_EQ(listCell(summary, 0, 0), L"Provider");
  EXPECT_EQ(listCell(summary, 0, 1), L"Invalid Email");  // ties in order of first appearance
  EXPECT_EQ(listCell(summary, 0, 2), L"2");
  EXPECT_EQ(listCell(summary, 0, 3), L"22.2%");
  EXPECT_EQ(listCell(summary, listCount(summary) - 1, 0), L"Category");
  // Categories by the labels the Providers page shows ("Mailbox provider", not "mailbox").
  std::vector<std::wstring> categories;
  for (int r = 0; r < listCount(summary); ++r)
    if (listCell(summary, r, 0) == L"Category") categories.push_back(listCell(summary, r, 1));
  EXPECT_NE(std::find(categories.begin(), categories.end(), L"Mailbox provider"), categories.end());
  EXPECT_EQ(std::find(categories.begin(), categories.end(), L"mailbox"), categories.end());
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// The Summary page's chart of the shares above its table: a bar per provider in the theme's accent, drawn
// in both themes; pictures for people to look at, named by theme and scale.
TEST(SummaryPage, ChartOfTheProvidersSharesInBothThemes) {
  const std::wstring work = scratchFolder();
  App app = App::launch(30s, sortSettings({unboundServer()}, work + L"\\results"));
  ASSERT_NE(app.window(), nullptr);
  HWND chart = app.control(kSummaryChart);
  showPage(app, kSummaryTab);
  RECT box{};
  GetWindowRect(chart, &box);
  EXPECT_EQ(box.bottom - box.top, 0) << "a chart before any run";

  showPage(app, kSortTab);
  ASSERT_TRUE(sortQuickList(app, work));
  showPage(app, kSummaryTab);
  ASSERT_TRUE(waitUntil([&] { return summaryHeader(app) == L"Provider summary \u2014 9 addresses"; }));
  ASSERT_TRUE(waitUntil([&] {
    GetWindowRect(chart, &box);
    return box.bottom - box.top > 0;
  }));
  const std::wstring dpi = std::to_wstring(screenDPI());
  for (int theme : {1, 0}) {
    chooseTheme(app, theme);
    showPage(app, kSummaryTab);
    screenshot(L"summary_" + std::wstring(theme ? L"dark_" : L"light_") + dpi + L"dpi");
    // The first bar is the longest: the accent shows half way along the chart's width.
    GetWindowRect(chart, &box);
    const int y = box.top + (4 + 11) * screenDPI() / 96;
    bool accent = false;
    for (int x = box.left; x < box.right && !accent; x += 2) accent = screenPixel(x, y) == RGB(184, 240, 0);
    EXPECT_TRUE(accent) << "no bar drawn in theme " << theme;
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// The fixed texts of the Classification and Note columns, the error codes among them, are read whole, and
// the address column keeps the width it had before the Note column grew.
TEST(ResultsPage, ClassificationAndNoteColumnsShowTheirTextsUncut) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  HWND list = app.control(kResultsList);
  showPage(app, kResultsTab);
  EXPECT_GE(listColumnWidth(list, 1), listStringWidth(list, L"person3@nowhere.test") + 6 * screenDPI() / 96);
  const int padding = 6 * screenDPI() / 96;  // the list view's margin before a cell's text
  const struct {
    int column;
    std::vector<const wchar_t*> texts;
  } cases[] = {
      {5, {L"Popular/Known Provider", L"Private/Custom Domain", L"Self-hosted / A-record", L"Invalid Email"}},
      {6, {L"Unreachable (TW-E601)", L"Unreachable (TW-E602)", L"No mail accepted", L"Domain not found"}},
  };
  for (const auto& c : cases)
    for (const wchar_t* text : c.texts)
      EXPECT_GE(listColumnWidth(list, c.column), listStringWidth(list, text) + padding) << narrow(text);
}

// Whether the text of a cell is read whole: its column leaves the list view's margins beside it.
bool readWhole(HWND list, int row, int column) {
  return listColumnWidth(list, column) >= listStringWidth(list, listCell(list, row, column)) + 12 * screenDPI() / 96;
}

// Where the "#" of a row is drawn: against the cell's right edge, nowhere near its left.
void expectRightAligned(HWND list, int row) {
  RECT cell = listCellRect(list, row, 0);
  InflateRect(&cell, -2, -2);  // not the grid lines around it
  const auto ink = inkSpan(cell);
  ASSERT_TRUE(ink) << "no text drawn in row " << row;
  EXPECT_GT(ink->first, (cell.left + cell.right) / 2) << "row " << row;
  EXPECT_GE(ink->second, cell.right - 12 * screenDPI() / 96) << "row " << row;
}

// At the window's first size (this test also runs at 144 dpi), the columns share the room by what they hold.
TEST(ResultsPage, TypicalRowsReadWholeNumbersAlignRightAndWidthsSetByHandStay) {
  App app = App::launch(30s, sortSettings({unboundServer()}, scratchFolder() + L"\\results"));
  ASSERT_NE(app.window(), nullptr);
  HWND list = app.control(kResultsList);
  app.type(kPasteBox, wide(typicalList()));
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"8 results"; })) << narrow(countLine(app));
  constexpr int kEmail = 1, kPrimaryMX = 3, kProvider = 4;
  for (int row = 0; row < listCount(list); ++row)
    for (int column : {0, kEmail, kPrimaryMX, kProvider, 5, 6})
      EXPECT_TRUE(readWhole(list, row, column))
          << narrow(listCell(list, row, column)) << " in a column of " << listColumnWidth(list, column);
  EXPECT_EQ(listCell(list, 0, kProvider), L"Example Mail");
  for (int row : {0, 7}) expectRightAligned(list, row);
  const std::wstring dpi = std::to_wstring(reportedScreenDPI());
  screenshot(L"results_typical_light_" + dpi);
  chooseTheme(app, 1);
  Sleep(300);
  expectRightAligned(list, 7);
  screenshot(L"results_typical_dark_" + dpi);

  // A column the user widens keeps its width when the window grows and when the next run comes; the
  // others share the rest.
  const int email = listColumnWidth(list, kEmail);
  const int widened = listColumnWidth(list, kPrimaryMX) + 40 * screenDPI() / 96;
  setColumnWidthAsTheUser(list, kPrimaryMX, widened);
  RECT frame{};
  GetWindowRect(app.window(), &frame);
  SetWindowPos(app.window(), nullptr, 0, 0, frame.right - frame.left + 200 * screenDPI() / 96, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(waitUntil([&] { return listColumnWidth(list, kEmail) > email; }, 5s));
  EXPECT_EQ(listColumnWidth(list, kPrimaryMX), widened);
  showPage(app, kSortTab);
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"8 results"; })) << narrow(countLine(app));
  EXPECT_EQ(listColumnWidth(list, kPrimaryMX), widened);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ResultsPage, RowsAppearWhileARunGoesOnAndExportWaitsForItsEnd) {
  const std::wstring work = scratchFolder();
  // The silent domains wait out a long time-out: after the last answer the run goes on for seconds, time
  // enough to pause it however slowly the test goes on.
  App app = App::launch(30s, sortSettings({scriptedServer()}, work + L"\\results", 1, 4000));
  ASSERT_NE(app.window(), nullptr);
  app.type(kPasteBox, wide(slowList(24)));
  app.click(kStart);
  showPage(app, kResultsTab);
  choose(app, kClassFilter, 1);  // "Popular/Known Provider": the cname domains
  // The filtered view follows the run: its shown rows grow while the total grows.
  std::set<std::wstring> seen;
  static const std::wregex showing(L"Showing ([0-9]+) of ([0-9]+)");
  ASSERT_TRUE(waitUntil(
      [&] {
        std::wsmatch m;
        const std::wstring line = countLine(app);
        if (std::regex_match(line, m, showing) && m[1] != L"0") seen.insert(m[1]);
        return seen.size() >= 2;
      },
      30s))
      << narrow(countLine(app));
  // Paused, the run cannot end before the export is asked for, however slowly the test goes on.
  showPage(app, kSortTab);
  app.click(kPause);
  ASSERT_EQ(app.read(kPause), L"Resume") << "the run ended before it was paused";
  showPage(app, kResultsTab);
  postClick(app, kExportAll);
  auto box = app.answerMessageBox(IDOK);
  ASSERT_TRUE(box);
  EXPECT_NE(box->find(L"TW-E501"), std::wstring::npos) << narrow(*box);
  showPage(app, kSortTab);
  app.click(kPause);
  ASSERT_TRUE(waitForRunEnd(app));
  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"Showing 36 of 72"; })) << narrow(countLine(app));
  // Without a filter the list shows every row of the run.
  choose(app, kClassFilter, 0);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"72 results"; })) << narrow(countLine(app));
  EXPECT_EQ(listCount(app.control(kResultsList)), 72);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(ResultsPage, AMillionRowsScrollEndToEndWithoutAStall) {
  const std::wstring work = scratchFolder();
  const std::wstring book = work + L"\\million.xlsx";
  ASSERT_TRUE(writeBigWorkbook(book, 1000000));
  const std::wstring startupLog = binDir() + L"\\logs\\startup.log";
  const size_t logBefore = readFile(startupLog).size();
  App app = App::launch(30s, sortSettings({unboundServer()}, work + L"\\results", 10));
  ASSERT_NE(app.window(), nullptr);
  ASSERT_TRUE(openThroughDialog(app, book));
  ASSERT_TRUE(waitUntil([&] { return fileLabel(app).starts_with(L"million.xlsx \u2014 1,000,000 addresses"); }, 60s))
      << narrow(fileLabel(app));
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app, 300s));
  EXPECT_TRUE(statusText(app).starts_with(L"Finished: 1,000,000 addresses")) << narrow(statusText(app));

  showPage(app, kResultsTab);
  HWND list = app.control(kResultsList);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"1,000,000 results"; })) << narrow(countLine(app));
  EXPECT_EQ(listCount(list), 1000000);
  selectRow(list, 0);
  for (int i = 0; i < 5; ++i) SendMessageW(list, WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_GT(listTopIndex(list), 0);
  SendMessageW(list, WM_KEYDOWN, VK_END, 0);
  EXPECT_GT(listTopIndex(list), 999000);
  EXPECT_EQ(listCell(list, 999999, 0), L"1000000");
  // The last position is read whole, not cut to an ellipsis.
  EXPECT_GE(listColumnWidth(list, 0), listStringWidth(list, L"1000000") + 12 * screenDPI() / 96);
  EXPECT_FALSE(listCell(list, 999999, 1).empty());
  screenshot(L"results_million_end");
  SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(listTopIndex(list), 0);
  EXPECT_EQ(listCell(list, 0, 0), L"1");

  // Quick changes from the keyboard while filter tasks run (four Down keys 12 ms apart, from "All
  // classifications" to "NXDOMAIN"): the list ends showing what the box shows.
  HWND classes = app.control(kClassFilter);
  ASSERT_TRUE(clickInto(app, classes));
  pressKey(app, VK_ESCAPE);  // the click opened its list
  for (int press = 0; press < 4; ++press) {
    PostMessageW(classes, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(classes, WM_KEYUP, VK_DOWN, 1 | (3LL << 30));
    Sleep(12);
  }
  ASSERT_TRUE(waitUntil([&] { return comboSelection(classes) == 4; }, 10s)) << comboSelection(classes);
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"Showing 250,000 of 1,000,000"; }, 30s))
      << narrow(countLine(app));
  EXPECT_TRUE(holdsFor([&] { return countLine(app) == L"Showing 250,000 of 1,000,000"; }, 1500ms))
      << narrow(countLine(app));
  for (int row : {0, 1, 249999}) EXPECT_EQ(listCell(list, row, 5), L"NXDOMAIN") << row;
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));

  const std::string log = readFile(startupLog);
  const std::string during = log.size() > logBefore ? log.substr(logBefore) : std::string();
  EXPECT_EQ(during.find("WATCHDOG"), std::string::npos) << during;
}

}  // namespace
}  // namespace uitest
