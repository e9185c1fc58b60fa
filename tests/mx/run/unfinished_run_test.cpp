#include "mx/run/unfinished_run.h"

#include <gtest/gtest.h>

#include "mx/run/live_writer.h"
#include "mx/run/resume.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::ScratchDir;

// A run folder as a sort leaves it: its status file and, unless told otherwise, its record.
void makeRun(const std::string& root, const std::string& name, const std::string& status, bool record = true) {
  const std::string dir = platform::joinPath(root, name);
  ASSERT_TRUE(platform::makeDirs(dir));
  testing::writeFile(platform::joinPath(dir, kRunInfoName),
                     "{\"count\": 3, \"startedAt\": \"2026-12-24T09:15:00.000Z\", \"status\": \"" + status + "\"}");
  if (!record) return;
  RunRecord r;
  r.Entries = {"a@a.test", "b@b.test", "not an address"};
  r.DNSMode = "system";
  ASSERT_TRUE(WriteRunRecord(dir, r));
}

TEST(FindUnfinishedRun, TakesTheNewestFolderThatCanResume) {
  ScratchDir tmp;
  const std::string root = tmp.path();
  makeRun(root, "2026-12-20_080000-p1-1-aaaa", "running");
  makeRun(root, "2026-12-22_080000-p1-1-aaaa", "cancelled");
  makeRun(root, "2026-12-23_080000-p1-1-aaaa", "complete");
  makeRun(root, "2026-12-24_080000-p1-1-aaaa", "failed");
  makeRun(root, "2026-12-25_080000-p1-1-aaaa", "running", /*record=*/false);  // from before records were kept
  testing::writeFile(platform::joinPath(root, "2026-12-26_080000-p1-1-aaaa"), "a file, not a run");
  makeRun(root, "2026-12-27_080000-p1-1-aaaa", "{broken");

  auto run = FindUnfinishedRun(root);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->RunDir, platform::joinPath(root, "2026-12-22_080000-p1-1-aaaa"));
  EXPECT_EQ(run->Status, "cancelled");
  EXPECT_EQ(run->Entries, 3);
  EXPECT_EQ(run->StartedAt, "2026-12-24T09:15:00.000Z");

  makeRun(root, "2026-12-28_080000-p1-1-aaaa", "running");
  run = FindUnfinishedRun(root);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->Status, "running");
}

TEST(FindUnfinishedRun, NoneInAnEmptyOrMissingRoot) {
  ScratchDir tmp;
  EXPECT_FALSE(FindUnfinishedRun(tmp.path()));
  EXPECT_FALSE(FindUnfinishedRun(platform::joinPath(tmp.path(), "missing")));
  EXPECT_FALSE(FindUnfinishedRun(""));
}

}  // namespace
}  // namespace mx
