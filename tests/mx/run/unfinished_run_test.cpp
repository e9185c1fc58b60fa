/*
 * Tests the search for an interrupted sort that can be taken up again. The tests build run folders
 * below a scratch root, and FindUnfinishedRun goes through them from the newest, passing over
 * those that cannot be resumed or are still being written. Whether a writer is alive is asked
 * through a callback that gets the process number from the folder name, so a test can answer for
 * made-up processes. WriterStillRuns is tested against real ones.
 */
#include "mx/run/unfinished_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <vector>

#include "mx/run/live_writer.h"
#include "mx/run/resume.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::ScratchDir;

// A run folder as a sort leaves it: its status file and, unless told otherwise, its record.
void makeRun(const std::string& root, const std::string& name, const std::string& status, bool record = true) {
  const std::string dir = platform::joinPath(root, name);
  // A failed ASSERT leaves just this helper, so the calling test would still go on.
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
  // The text becomes the status value, so the file is still valid JSON, with a status that is
  // neither running nor cancelled.
  makeRun(root, "2026-12-27_080000-p1-1-aaaa", "{broken");

  const auto ended = [](int) { return false; };  // no process writes there now
  auto run = FindUnfinishedRun(root, ended);
  ASSERT_TRUE(run);
  // From the newest down come an unknown status, a plain file, a missing record, failed and
  // complete; the cancelled run of the 22nd is the first that qualifies.
  EXPECT_EQ(run->RunDir, platform::joinPath(root, "2026-12-22_080000-p1-1-aaaa"));
  EXPECT_EQ(run->Status, "cancelled");
  EXPECT_EQ(run->Entries, 3);
  EXPECT_EQ(run->StartedAt, "2026-12-24T09:15:00.000Z");

  makeRun(root, "2026-12-28_080000-p1-1-aaaa", "running");
  run = FindUnfinishedRun(root, ended);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->Status, "running");
}

TEST(FindUnfinishedRun, PassesOverARunItsProcessIsStillWriting) {
  ScratchDir tmp;
  const std::string root = tmp.path();
  makeRun(root, "2026-12-20_080000-p40-1-aaaa", "running");
  makeRun(root, "2026-12-21_080000-p-1-aaaa", "running");  // a name that gives no process: it ended
  makeRun(root, "2026-12-22_080000-p44-1-aaaa", "running");
  std::vector<int> asked;
  const auto writing = [&](int pid) {
    asked.push_back(pid);
    return pid == 44;
  };
  auto run = FindUnfinishedRun(root, writing);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->RunDir, platform::joinPath(root, "2026-12-21_080000-p-1-aaaa"));
  // The newest folder asks about 44 and is passed over. The next has no number after the p, asks
  // about 0 and is taken, so the search ends before 40 is asked about.
  EXPECT_EQ(asked, (std::vector<int>{44, 0}));

  makeRun(root, "2026-12-23_080000-p44-1-aaaa", "cancelled");  // ended, whoever made it
  run = FindUnfinishedRun(root, writing);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->Status, "cancelled");
}

TEST(WriterStillRuns, OnlyAnotherProcessThatRunsNow) {
  EXPECT_FALSE(WriterStillRuns(platform::processID()));  // this process knows its own sort
  EXPECT_FALSE(WriterStillRuns(2147483644));             // a number no system hands out
  // Zero stands for a folder name without a process number. On POSIX, probing pid 0 with kill
  // would reach the caller's own group and succeed, so it needs its own answer.
  EXPECT_FALSE(WriterStillRuns(0));
#ifndef _WIN32
  // The parent, or whichever process adopted this one, is another process that can be counted on
  // to be alive.
  EXPECT_TRUE(WriterStillRuns(static_cast<int>(::getppid())));
#endif
}

TEST(FindUnfinishedRun, NoneInAnEmptyOrMissingRoot) {
  ScratchDir tmp;
  EXPECT_FALSE(FindUnfinishedRun(tmp.path()));
  EXPECT_FALSE(FindUnfinishedRun(platform::joinPath(tmp.path(), "missing")));
  EXPECT_FALSE(FindUnfinishedRun(""));
}

}  // namespace
}  // namespace mx
