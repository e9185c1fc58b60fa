/*
 * Exercises the steps before a sort begins: merging file and pasted entries, then turning a
 * request into a prepared run with a results root, a run folder, settings, a resolver and the
 * entries. Failures come back as an error with a code, and folder failures also carry a context
 * naming the step. Tests that let preparation succeed keep their output below a ScratchDir. The
 * order in which the set-up files are opened matters, because a resume relies on what is already
 * on disk.
 */
#include "mx/run/sort_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "mx/config/data_folder.h"
#include "mx/error_codes.h"
#include "mx/run/resume.h"
#include "mx/run/sort_text.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::ScratchDir;

TEST(SortStart, FileEntriesComeBeforePastedOnes) {
  Preview file;
  file.Emails = {"a@x.test", "b@x.test"};
  // The paste is split at semicolons and each piece is trimmed; the newline at its end adds no
  // empty entry.
  EXPECT_EQ(CollectEmails(file.Emails, "  c@y.test; d@y.test\n"),
            (std::vector<std::string>{"a@x.test", "b@x.test", "c@y.test", "d@y.test"}));
  EXPECT_EQ(CollectEmails(file.Emails, " \u3000\n"), file.Emails);  // a paste of white space adds nothing
  EXPECT_EQ(CollectEmails({}, "e@z.test"), std::vector<std::string>{"e@z.test"});
  EXPECT_TRUE(CollectEmails({}, "").empty());
}

TEST(SortStart, FailuresCarryTheirCodeAndContext) {
  ScratchDir tmp;
  SortRequest none;
  none.RunSettings = DefaultSettings();
  auto empty = PrepareSort(none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Code, kNothingToSort);

  SortRequest noRoot;
  noRoot.Entries = {"a@x.test"};
  noRoot.RunSettings = DefaultSettings();
  // Refusing each candidate makes the choice of a root fail, whatever the real folders would
  // allow.
  noRoot.Probe = [](std::string_view) { return false; };
  auto root = PrepareSort(noRoot);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Code, kResultsFolderFailed);
  EXPECT_EQ(root.error().Context, "results root");
  EXPECT_EQ(root.error().Detail, "No writable results folder could be created.");

  // The probe accepts a root below a plain file, so the run folder cannot be made.
  std::string blocker = tmp.path("file");
  testing::writeFile(blocker, "x");
  // Takes the same request but swaps the probe, so choosing the root passes and the failure moves
  // on to making the run folder.
  SortRequest noDir = noRoot;
  noDir.RunSettings.OutputFolder = platform::joinPath(blocker, "sub");
  noDir.Probe = [](std::string_view) { return true; };
  auto dir = PrepareSort(noDir);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Code, kResultsFolderFailed);
  EXPECT_EQ(dir.error().Context, "create run dir");
  EXPECT_FALSE(dir.error().Detail.empty());
}

TEST(SortStart, PreparesFolderWriterRulesAndResolverFromAClampedCopy) {
  ScratchDir tmp;
  SortRequest req;
  req.Entries = {"a@x.test"};
  req.RunSettings = DefaultSettings();
  req.RunSettings.OutputFolder = tmp.path("out");
  // The 10 ms are raised to 500 in the prepared settings, and the resolver shows 500 too, so it
  // works from the clamped value and not from the request's.
  req.RunSettings.TimeoutMs = 10;
  req.RunSettings.DNSMode = "DOH";
  req.RunSettings.DNSServers = {"127.0.0.1:5353"};
  auto p = PrepareSort(req);
  ASSERT_TRUE(p) << p.error().Detail;
  EXPECT_EQ(p->Root.Mode, "custom");
  EXPECT_EQ(platform::parentDir(p->RunDir), req.RunSettings.OutputFolder);
  EXPECT_TRUE(platform::exists(platform::joinPath(p->RunDir, "run-info.json")));
  EXPECT_EQ(p->RunSettings.TimeoutMs, 500);
  EXPECT_EQ(p->DNS->config().Mode, "auto");
  EXPECT_EQ(p->DNS->config().TimeoutMs, 500);
  EXPECT_EQ(p->DNS->serverList(), std::vector<std::string>{"127.0.0.1:5353"});
  ASSERT_TRUE(p->Options);
  EXPECT_EQ(p->Entries, req.Entries);
}

TEST(SortStart, TheRunRecordComesBetweenTheStatusAndTheFirstFileOfRows) {
  // A folder killed at any moment of its set-up that holds a file of rows can be resumed.
  ScratchDir tmp;
  SortRequest req;
  req.Entries = {"a@x.test"};
  req.RunSettings = DefaultSettings();
  req.RunSettings.OutputFolder = tmp.path("out");
  req.Record.emplace();
  req.Record->Entries = req.Entries;
  std::vector<std::string> opened;
  // Returning false lets the operation go ahead, so the hook changes nothing and just notes the
  // names of opened files in order.
  platform::setFaultHook([&](platform::FileOp op, std::string_view path) {
    if (op == platform::FileOp::Open) opened.push_back(testing::utf8(testing::u8path(path).filename()));
    return false;
  });
  auto p = PrepareSort(req);
  // Cleared before an assertion can return early, since the hook holds a reference to the local
  // list of names.
  platform::setFaultHook({});
  ASSERT_TRUE(p) << p.error().Detail;
  EXPECT_FALSE(p->RecordErr);
  // Gives the position of the first opened name with this prefix, or opened.size() when there is
  // none.
  auto first = [&](std::string_view prefix) {
    auto at = std::find_if(opened.begin(), opened.end(), [&](const std::string& n) { return n.starts_with(prefix); });
    return at - opened.begin();
  };
  EXPECT_LT(first(kRunInfoName), first(kRunEntriesName));
  EXPECT_LT(first(kRunEntriesName), first(kRunInputName));
  EXPECT_LT(first(kRunInputName), first(kCombinedCSVName));
  // A name that was not found would sit at size(), so this proves the CSV file was opened. The
  // chain of smaller positions above then proves the same for the other three.
  EXPECT_LT(first(kCombinedCSVName), static_cast<std::ptrdiff_t>(opened.size()));
  auto record = ReadRunRecord(p->RunDir);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->Entries, req.Entries);
}

TEST(SortStart, SharedEntriesComeFirstAndStayAsTheyWere) {
  ScratchDir tmp;
  SortRequest req;
  const auto loaded = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"s@x.test"});
  req.SharedEntries = loaded;
  req.RunSettings = DefaultSettings();
  req.RunSettings.OutputFolder = tmp.path("out");
  // The record gets no entries here; PrepareSort has to fill them in from both lists, as the
  // read-back below shows.
  req.Record.emplace();
  auto onlyShared = PrepareSort(req);  // no entries of its own is still something to sort
  ASSERT_TRUE(onlyShared) << onlyShared.error().Detail;
  req.Entries = {"a@x.test"};
  auto p = PrepareSort(req);
  ASSERT_TRUE(p) << p.error().Detail;
  EXPECT_EQ(p->Entries, req.Entries);
  // Compares pointers: the prepared run shares the loaded list instead of holding a copy.
  EXPECT_EQ(p->SharedEntries, loaded);
  EXPECT_EQ(*loaded, std::vector<std::string>{"s@x.test"});
  auto record = ReadRunRecord(p->RunDir);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->Entries, (std::vector<std::string>{"s@x.test", "a@x.test"}));
}

}  // namespace
}  // namespace mx
