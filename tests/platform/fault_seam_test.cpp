/*
 * Makes chosen file operations fail through FaultAt and checks what is left on disk. One test
 * fails a single write on an open file; the other first counts the operations of an atomic
 * replacement, then repeats it with each one failing in turn.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/faults.h"
#include "support/test_files.h"

namespace platform {
namespace {

using mx::testing::FaultAt;
using mx::testing::readFile;
using mx::testing::ScratchDir;

TEST(FaultSeam, AWriteThatFailsPartWayLeavesNoneOfItsBytes) {
  ScratchDir tmp;
  for (const File::Mode mode : {File::Mode::Truncate, File::Mode::Append}) {
    const std::string path = tmp.path(mode == File::Mode::Append ? "append" : "truncate");
    auto f = File::open(path, mode);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("whole line\n"));
    {
      // The first write in this block fails. The fault ends with the block, so the write after it
      // succeeds and must land directly behind the first line, with no stray bytes between.
      FaultAt fault(1);
      auto w = f->write("a line the disk has no room for\n");
      ASSERT_FALSE(w);
      EXPECT_TRUE(w.error().message.starts_with("write " + path + ": ")) << w.error().message;
    }
    ASSERT_TRUE(f->write("next\n"));
    ASSERT_TRUE(f->close());
    EXPECT_EQ(readFile(path), "whole line\nnext\n");
  }
}

TEST(FaultSeam, AnAtomicReplacementIsTheOldFileOrTheNewOneAfterAnyFailure) {
  ScratchDir tmp;
  const std::string path = tmp.path("target"), temp = tmp.path("target.tmp");
  const std::string before(10000, 'o'), after(20000, 'n');
  auto replace = [&] { return writeFileAtomic(path, temp, [&](File& f) { return f.write(after); }); };
  size_t calls;
  {
    // Zero makes nothing fail and only counts. The total of five covers the replacement alone, not
    // the helper that prepares the old file.
    FaultAt counting(0);
    mx::testing::writeFile(path, before);
    ASSERT_TRUE(replace());
    calls = counting.calls();
  }
  ASSERT_EQ(calls, 5u);  // open, write, sync, close, rename
  for (size_t n = 1; n <= calls; ++n) {
    mx::testing::writeFile(path, before);
    FaultAt fault(n);
    auto r = replace();
    // Lifted before the checks, so that they read the disk without the fault in force.
    fault.release();
    ASSERT_FALSE(r) << n;
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_EQ(readFile(path), before) << n;
    // With n = 5 the temporary file is already complete when the rename fails, and it must still
    // be removed.
    EXPECT_FALSE(std::filesystem::exists(mx::testing::u8path(temp))) << n;
  }
}

}  // namespace
}  // namespace platform
