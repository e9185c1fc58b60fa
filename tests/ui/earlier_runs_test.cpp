// Earlier runs in the window: a run folder opened on the Results page after a restart, and a new sort of the
// addresses whose domains got no DNS answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "page_driver.h"
#include "sort_setup.h"
#include "ui_controls.h"

namespace uitest {
namespace {

using Table = std::vector<std::vector<std::wstring>>;

Table cells(HWND list, int columns) {
  Table rows;
  for (int r = 0; r < listCount(list); ++r) {
    rows.emplace_back();
    for (int c = 0; c < columns; ++c) rows.back().push_back(listCell(list, r, c));
  }
  return rows;
}

std::wstring lastComponent(const std::wstring& path) {
  return path.substr(path.find_last_of(L'\\') + 1);
}

// Address and classification of each row of a run folder's combined CSV (addresses without commas).
std::vector<std::pair<std::string, std::string>> combinedRows(const std::wstring& runFolder) {
  const std::string text = readFile(runFolder + L"\\email_host_classification.csv");
  std::vector<std::pair<std::string, std::string>> rows;
  size_t at = text.find("\r\n");  // after the header
  while (at != std::string::npos && at + 2 < text.size()) {
    const size_t end = text.find("\r\n", at + 2);
    std::vector<std::string> fields;
    std::string line = text.substr(at + 2, end - at - 2);
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (fields.size() == 7) rows.emplace_back(fields[0], fields[5]);
    at = end;
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(EarlierRuns, ARunOpenedAfterARestartShowsTheRowsAndSummaryItHadBefore) {
  const std::wstring work = scratchFolder();
  const std::wstring results = work + L"\\results";
  LaunchOptions options;
  options.dataDir = scratchFolder();
  options.settingsJSON = sortSettings({unboundServer()}, results);
  const std::wstring list = work + L"\\quick.csv";
  writeFile(list, quickList() + "=1+1\n");  // a cell the CSV files guard against formulas

  Table rowsBefore, summaryBefore;
  {
    App app = App::launch(options);
    ASSERT_NE(app.window(), nullptr);
    ASSERT_TRUE(openThroughDialog(app, list));
    ASSERT_TRUE(waitUntil([&] { return enabled(app, kStart) && fileLabel(app).starts_with(L"quick.csv"); }));
    app.click(kStart);
    ASSERT_TRUE(waitForRunEnd(app));
    showPage(app, kResultsTab);
    ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"10 results"; })) << narrow(countLine(app));
    rowsBefore = cells(app.control(kResultsList), 7);
    showPage(app, kSummaryTab);
    ASSERT_TRUE(waitUntil([&] { return summaryHeader(app) == L"Provider summary \u2014 10 addresses"; }));
    summaryBefore = cells(app.control(kSummaryList), 4);
    EXPECT_EQ(app.close(), std::optional<DWORD>(0));
  }
  const std::wstring runFolder = onlyRunFolder(results);
  ASSERT_FALSE(runFolder.empty());
  const std::wstring name = lastComponent(runFolder);

  options.settingsJSON.clear();  // the settings as the first window left them
  App app = App::launch(options);
  ASSERT_NE(app.window(), nullptr);
  showPage(app, kResultsTab);
  EXPECT_EQ(countLine(app), L"No results yet.");
  // Wine's chooser finds the folder it starts in by comparing the folders' recorded times, access time
  // included: a first read of a folder while it looks would move that time, so read them first.
  folderEntries(work);
  folderEntries(results);
  // The chooser starts in the results folder, which holds no run of its own: an error, and nothing changes.
  postClick(app, kOpenRun);
  ASSERT_TRUE(answerFolderChooser(app, lastComponent(results)));
  auto box = app.answerMessageBox(IDOK);
  ASSERT_TRUE(box);
  EXPECT_NE(box->find(L"TW-E401"), std::wstring::npos) << narrow(*box);
  EXPECT_NE(box->find(results), std::wstring::npos) << narrow(*box);
  EXPECT_EQ(countLine(app), L"No results yet.");

  postClick(app, kOpenRun);
  ASSERT_TRUE(answerFolderChooser(app, lastComponent(results), name));
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"10 results \u2014 " + name; })) << narrow(countLine(app));
  EXPECT_EQ(cells(app.control(kResultsList), 7), rowsBefore);
  EXPECT_TRUE(waitUntil([&] { return app.read(kRetryFailed) == L"Retry failed (0)"; }));  // every domain answered
  EXPECT_FALSE(enabled(app, kRetryFailed));
  screenshot(L"results_opened_run_light_" + std::to_wstring(reportedScreenDPI()));
  showPage(app, kSummaryTab);
  ASSERT_TRUE(waitUntil([&] { return summaryHeader(app) == L"Provider summary \u2014 10 addresses \u2014 " + name; }))
      << narrow(summaryHeader(app));
  EXPECT_EQ(cells(app.control(kSummaryList), 4), summaryBefore);

  // A new sort replaces the run shown.
  showPage(app, kSortTab);
  app.type(kPasteBox, L"jane@mx.test");
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  showPage(app, kResultsTab);
  EXPECT_TRUE(waitUntil([&] { return countLine(app) == L"1 results"; })) << narrow(countLine(app));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(EarlierRuns, RetryFailedSortsOnlyTheAddressesWithoutAnAnswerWithTheSettingsOfNow) {
  const std::wstring results = scratchFolder() + L"\\results";
  LaunchOptions options;
  options.settingsJSON = sortSettings({scriptedServer()}, results);
  options.env = {{L"TARNWICK_DOH_URL", wide("https://127.0.0.1:" + dnsServers()["CLOSED_PORT"] + "/dns-query")}};
  App app = App::launch(options);
  ASSERT_NE(app.window(), nullptr);
  // The scripted server fails servfail.*, never answers silence.* and answers cname.*.
  app.type(kPasteBox,
           L"a@servfail.r1.test\r\nb@servfail.r1.test\r\nc@silence.r2.test\r\nd@cname.r3.test\r\n"
           L"e@cname.r3.test\r\nnot an address\r\n");
  showPage(app, kResultsTab);
  EXPECT_EQ(app.read(kRetryFailed), L"Retry failed");
  EXPECT_FALSE(enabled(app, kRetryFailed));
  showPage(app, kSortTab);
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  const std::wstring first = onlyRunFolder(results);
  ASSERT_FALSE(first.empty());
  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] { return app.read(kRetryFailed) == L"Retry failed (3)"; }))
      << narrow(app.read(kRetryFailed));
  EXPECT_TRUE(enabled(app, kRetryFailed));
  screenshot(L"results_retry_light_" + std::to_wstring(reportedScreenDPI()));

  // The user sends the lookups to a server that answers before the retry.
  showPage(app, kSettingsTab);
  app.type(kServers, wide(unboundServer()));
  postClick(app, kSaveSettings);
  EXPECT_EQ(app.answerMessageBox(IDOK), std::optional<std::wstring>(L"Settings saved."));
  showPage(app, kResultsTab);
  app.click(kRetryFailed);
  EXPECT_FALSE(enabled(app, kRetryFailed));  // a sort is going on
  ASSERT_TRUE(waitForRunEnd(app));
  EXPECT_TRUE(statusText(app).starts_with(L"Finished: 3 addresses")) << narrow(statusText(app));
  ASSERT_TRUE(waitUntil([&] { return countLine(app) == L"3 results"; })) << narrow(countLine(app));
  EXPECT_TRUE(waitUntil([&] { return app.read(kRetryFailed) == L"Retry failed (0)"; }))
      << narrow(app.read(kRetryFailed));
  EXPECT_FALSE(enabled(app, kRetryFailed));

  std::vector<std::wstring> folders = folderEntries(results);
  ASSERT_EQ(folders.size(), 2u);
  const std::wstring retry = results + L"\\" + (results + L"\\" + folders[0] == first ? folders[1] : folders[0]);
  EXPECT_EQ(combinedRows(retry), (std::vector<std::pair<std::string, std::string>>{{"a@servfail.r1.test", "NXDOMAIN"},
                                                                                   {"b@servfail.r1.test", "NXDOMAIN"},
                                                                                   {"c@silence.r2.test", "NXDOMAIN"}}));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
