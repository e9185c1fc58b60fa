/*
 * Checks when an export is refused, how its outcome is worded, and where exportRun puts the files
 * of a finished run. The folder is looked for in order: the last folder, then a new run folder
 * under the configured output folder. When no folder can be had, the outcome carries an error code
 * and a report.
 */
#include "app/model/results_export.h"

#include <gtest/gtest.h>

#include "mx/error_codes.h"
#include "mx/export/export.h"
#include "platform/fs.h"
#include "run_fixture.h"
#include "support/test_files.h"

namespace app {
namespace {

using mx::testing::ScratchDir;

// Builds a request from the folders alone; the defaults leave the later choices empty.
ExportRequest request(std::string lastFolder, std::string outputFolder = "", std::string exeDir = "") {
  ExportRequest r;
  r.lastFolder = std::move(lastFolder);
  r.outputFolder = std::move(outputFolder);
  r.exeDir = std::move(exeDir);
  return r;
}

TEST(ResultsExport, Refusals) {
  EXPECT_EQ(exportRefusal(false, 0, false), mx::kNothingToExport);
  // Without rows the answer is kNothingToExport even while a sort is running, so the row count is
  // tested first.
  EXPECT_EQ(exportRefusal(true, 0, true), mx::kNothingToExport);
  EXPECT_EQ(exportRefusal(true, 5, true), mx::kSortRunning);
  EXPECT_EQ(exportRefusal(true, 5, false), "");
  EXPECT_EQ(exportMessage(1234, 3, false, "C:\\Results\\run"),
            "Exported 1,234 rows (3 provider files, CSV, Excel and summary) to C:\\Results\\run.");
  EXPECT_EQ(exportMessage(1, 1, true, "/r"),
            "Exported 1 rows (1 provider files, CSV, Excel and summary) to /r. The Excel file could not be written "
            "(TW-E407).");
}

TEST(ResultsExport, WritesEveryRowIntoTheLastFolderOrANewRunFolder) {
  // One domain matches the provider, b.test is not in the table and answers NXDOMAIN, and the
  // third entry is no address. All three still become rows, in three provider files.
  auto run = testing::finishedRun({"one@a.test", "two@b.test", "bad entry"}, {{"a.test", "mx1.acme-mail.test"}},
                                  {testing::providerFor("Acme Mail", "acme-mail.test")});
  ScratchDir dir;
  ExportOutcome out = exportRun(*run, request(dir.path()));
  EXPECT_EQ(out.code, "");
  EXPECT_TRUE(out.reports.empty());
  EXPECT_EQ(out.folder, dir.path());
  EXPECT_EQ(out.message, "Exported 3 rows (3 provider files, CSV, Excel and summary) to " + dir.path() + ".");
  for (auto name : {mx::kCombinedCSVName, mx::kSummaryCSVName, mx::kWorkbookName})
    EXPECT_TRUE(mx::testing::pathExists(platform::joinPath(dir.path(), name))) << name;

  // No folder known: a new run folder under the results folder setting.
  out = exportRun(*run, request("", dir.path("chosen")));
  EXPECT_EQ(out.code, "");
  // The new folder's own name is not fixed, so the check is made on its parent.
  EXPECT_EQ(platform::parentDir(out.folder), dir.path("chosen"));
  EXPECT_TRUE(mx::testing::pathExists(platform::joinPath(out.folder, mx::kCombinedCSVName)));

  // No writable root at all: TW-E403 "export dir".
  std::string file = dir.write("a-file", "x");
  // A plain file serves as both roots; no folder can be created beneath a file, so each of them
  // fails.
  out = exportRun(*run, request("", file, file));
  EXPECT_EQ(out.code, mx::kResultsFolderFailed);
  ASSERT_EQ(out.reports.size(), 1u);
  EXPECT_EQ(out.reports[0].context, "export dir");
  EXPECT_TRUE(out.folder.empty());
}

}  // namespace
}  // namespace app
