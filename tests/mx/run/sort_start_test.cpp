#include "mx/run/sort_start.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mx/config/data_folder.h"
#include "mx/run/sort_text.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::ScratchDir;

TEST(SortText, NumbersAndElapsedTimes) {
  struct Case {
    int64_t n;
    const char* want;
  };
  for (auto c : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{-1234, "-1,234"}, Case{1234567, "1,234,567"},
                 Case{INT64_MIN, "-9,223,372,036,854,775,808"}})
    EXPECT_EQ(commas64(c.n), c.want) << c.n;
  for (auto c : {Case{0, "0s"}, Case{1499, "1s"}, Case{1500, "2s"}, Case{45000, "45s"}, Case{125000, "2m5s"},
                 Case{3607000, "1h0m7s"}, Case{-3000, "0s"}})
    EXPECT_EQ(elapsedText(c.n), c.want) << c.n;
}

TEST(SortText, ProgressAndClosingLines) {
  ProgressFigures p{1200, 5000, 10, 40, 3400, false, false};
  EXPECT_EQ(ProgressText(p), "Sorted 1,200 / 5,000 addresses  \u00b7  10 / 40 domains  \u00b7  3s");
  p.Cancelled = true;
  EXPECT_EQ(ProgressText(p),
            "Sorted 1,200 / 5,000 addresses  \u00b7  10 / 40 domains  \u00b7  3s  \u00b7  Cancelling\u2026");
  p.Paused = true;  // paused wins over cancelling
  EXPECT_TRUE(ProgressText(p).ends_with("  \u00b7  Paused"));
  EXPECT_EQ(progressPermille(1, 3), 333);
  EXPECT_EQ(progressPermille(5, 0), 0);

  EXPECT_EQ(FinishMessage({false, 1234, 125000, false, false, 0}), "Finished: 1,234 addresses sorted in 2m5s.");
  EXPECT_EQ(FinishMessage({true, 7, 0, false, true, 0}),
            "Cancelled: 7 addresses sorted in 0s. The Excel file could not be written (TW-E407).");
  EXPECT_EQ(FinishMessage({false, 7, 1000, true, true, 2}),
            "Finished: 7 addresses sorted in 1s. Some result files could not be written (TW-E407). 2 domain(s) hit "
            "an internal error (TW-E902).");
  EXPECT_EQ(dnsModeLabel("doh"), "DNS-over-HTTPS");
  EXPECT_EQ(dnsModeLabel("system"), "direct DNS");
  EXPECT_EQ(dnsModeLabel("auto"), "auto");
}

TEST(DataDir, FirstRuleThatAppliesWins) {
  EXPECT_EQ(dataDirFrom("/x/y", "/appdata", "/home/u"), "/x/y");
  EXPECT_EQ(dataDirFrom("", "/appdata", "/home/u"), platform::joinPath("/appdata", "Tarnwick"));
  EXPECT_EQ(dataDirFrom("", "", "/home/u"), platform::joinPath(platform::joinPath("/home/u", ".config"), "Tarnwick"));
  EXPECT_EQ(dataDirFrom("", "", ""), platform::joinPath(".config", "Tarnwick"));
}

TEST(SortStart, FileEntriesComeBeforePastedOnes) {
  Preview file;
  file.Emails = {"a@x.test", "b@x.test"};
  EXPECT_EQ(CollectEmails(file.Emails, "  c@y.test; d@y.test\n"),
            (std::vector<std::string>{"a@x.test", "b@x.test", "c@y.test", "d@y.test"}));
  EXPECT_EQ(CollectEmails(file.Emails, " \u3000\n"), file.Emails);  // a paste of white space adds nothing
  EXPECT_EQ(CollectEmails({}, "e@z.test"), std::vector<std::string>{"e@z.test"});
  EXPECT_TRUE(CollectEmails({}, "").empty());
}

TEST(SortStart, FailuresCarryTheirCodeAndContext) {
  ScratchDir tmp;
  SortRequest none;
  none.S = DefaultSettings();
  auto empty = PrepareSort(none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Code, "TW-E502");

  SortRequest noRoot;
  noRoot.Entries = {"a@x.test"};
  noRoot.S = DefaultSettings();
  noRoot.Probe = [](std::string_view) { return false; };
  auto root = PrepareSort(noRoot);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Code, "TW-E403");
  EXPECT_EQ(root.error().Context, "results root");
  EXPECT_EQ(root.error().Detail, "No writable results folder could be created.");

  // The probe accepts a root below a plain file, so the run folder cannot be made.
  std::string blocker = tmp.path("file");
  testing::writeFile(blocker, "x");
  SortRequest noDir = noRoot;
  noDir.S.OutputFolder = platform::joinPath(blocker, "sub");
  noDir.Probe = [](std::string_view) { return true; };
  auto dir = PrepareSort(noDir);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Code, "TW-E403");
  EXPECT_EQ(dir.error().Context, "create run dir");
  EXPECT_FALSE(dir.error().Detail.empty());
}

TEST(SortStart, PreparesFolderWriterRulesAndResolverFromAClampedCopy) {
  ScratchDir tmp;
  SortRequest req;
  req.Entries = {"a@x.test"};
  req.S = DefaultSettings();
  req.S.OutputFolder = tmp.path("out");
  req.S.TimeoutMs = 10;
  req.S.DNSMode = "DOH";
  req.S.DNSServers = {"127.0.0.1:5353"};
  auto p = PrepareSort(req);
  ASSERT_TRUE(p) << p.error().Detail;
  EXPECT_EQ(p->Root.Mode, "custom");
  EXPECT_EQ(platform::parentDir(p->RunDir), req.S.OutputFolder);
  EXPECT_TRUE(platform::exists(platform::joinPath(p->RunDir, "run-info.json")));
  EXPECT_EQ(p->S.TimeoutMs, 500);
  EXPECT_EQ(p->DNS->config().Mode, "auto");
  EXPECT_EQ(p->DNS->config().TimeoutMs, 500);
  EXPECT_EQ(p->DNS->serverList(), std::vector<std::string>{"127.0.0.1:5353"});
  ASSERT_TRUE(p->Options);
  EXPECT_EQ(p->Entries, req.Entries);
}

}  // namespace
}  // namespace mx
