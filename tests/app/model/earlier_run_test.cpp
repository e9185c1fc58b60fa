#include "app/model/earlier_run.h"

#include <gtest/gtest.h>

#include "app/model/results_export.h"
#include "mx/error_codes.h"
#include "mx/export/export.h"
#include "run_fixture.h"
#include "support/test_files.h"

namespace app {
namespace {

using mx::testing::ScratchDir;

std::vector<std::vector<std::string>> cells(const mx::Run& run) {
  std::vector<std::vector<std::string>> out;
  for (const mx::Row& r : run.Rows()) {
    const auto row = mx::rowCells(r.Email, mx::classOf(r));
    out.emplace_back(row.begin(), row.end());
  }
  return out;
}

// A run exported by the page and read back shows the same rows: cells a spreadsheet would take for a
// formula lose the guard they were written with, quoted fields their quotes.
TEST(EarlierRun, ARunFolderReadsBackAsTheRowsItWasWrittenFrom) {
  auto run = testing::finishedRun({"one@a.test", "two@a.test", "=1+1", "\"odd,name\"@a.test", "x@gone.test", "bad"},
                                  {{"a.test", "mx1.acme-mail.test"}, {"gone.test", testing::kSilent}},
                                  {testing::providerFor("Acme Mail", "acme-mail.test")});
  ScratchDir dir;
  ExportRequest req;
  req.lastFolder = dir.path("2026-12-24_081502-p4120-1-3fa9");
  ASSERT_EQ(exportRun(*run, req).code, "");
  ASSERT_NE(dir.read("2026-12-24_081502-p4120-1-3fa9/email_host_classification.csv").find("'=1+1"), std::string::npos);

  auto opened = readRunFolder(req.lastFolder);
  ASSERT_TRUE(opened) << opened.error().detail;
  EXPECT_TRUE((*opened)->Finished());
  EXPECT_EQ(cells(**opened), cells(*run));
  EXPECT_EQ((*opened)->RowAt(0)->Email.str(), "=1+1");
}

TEST(EarlierRun, AFolderWithoutARunsCombinedCSVIsAnError) {
  ScratchDir dir;
  dir.write("foreign/email_host_classification.csv", "name,address\r\nJane,jane@a.test\r\n");
  for (const std::string& folder : {dir.path(), dir.path("foreign"), dir.path("missing")}) {
    auto opened = readRunFolder(folder);
    ASSERT_FALSE(opened) << folder;
    EXPECT_EQ(opened.error().code, mx::kListUnreadable);
    EXPECT_EQ(opened.error().context, "open run");
    EXPECT_TRUE(opened.error().detail.starts_with(folder + ": ")) << opened.error().detail;
  }
}

TEST(EarlierRun, NamesAndCaptions) {
  EXPECT_EQ(withRunName("9 results", "C:\\Results\\2026-12-24_081502-p4120-1-3fa9"),
            "9 results \u2014 2026-12-24_081502-p4120-1-3fa9");
  EXPECT_EQ(withRunName("9 results", ""), "9 results");
  EXPECT_EQ(runName("C:\\Results\\run\\"), "run");
  EXPECT_EQ(runName("D:\\"), "D:\\");
  EXPECT_EQ(openedRunLine("/r/run", 1234), "Opened run run: 1,234 rows.");

  EXPECT_EQ(retryCaption(std::nullopt), "Retry failed");
  EXPECT_EQ(retryCaption(1234), "Retry failed (1,234)");
  EXPECT_FALSE(retryEnabled(std::nullopt, false));
  EXPECT_FALSE(retryEnabled(0, false));
  EXPECT_FALSE(retryEnabled(3, true));
  EXPECT_TRUE(retryEnabled(3, false));
}

}  // namespace
}  // namespace app
