/*
 * Runs the file functions on real files in a scratch folder: bytes must come back unchanged under
 * non-ASCII names, failures must come back as results, and an atomic write must leave either the
 * old content or the new. The scratch folder's own read and list give a second view of the disk.
 */
#include "platform/fileio.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::ScratchDir;

TEST(FileIO, BinaryRoundTripUnderANonAsciiFolder) {
  ScratchDir dir;
  const std::string folder = joinPath(dir.path(), "Zoë Ørsted/データ");
  ASSERT_TRUE(createDirectories(folder));
  ASSERT_TRUE(createDirectories(folder)) << "an existing folder is success";
  const std::string file = joinPath(folder, "ünï.txt");
  // The length is given because the text holds a NUL; without it the string would stop after 6 of
  // the 8 bytes. The mix of \r\n and \n would expose any line-end translation.
  const std::string bytes = std::string("a\r\nb\nc\0d", 8);
  ASSERT_TRUE(writeFile(file, bytes));
  ASSERT_TRUE(appendFile(file, "\n"));
  // A failed read turns into "?", which shows up as a mismatch.
  EXPECT_EQ(readFile(file).value_or("?"), bytes + "\n");
  EXPECT_EQ(fileSize(file), bytes.size() + 1);
  EXPECT_EQ(dir.read("Zoë Ørsted/データ/ünï.txt"), bytes + "\n");
}

TEST(FileIO, FailuresNameTheOperationAndPath) {
  ScratchDir dir;
  dir.write("plain", "x");
  // "plain" is a file, so nothing can be created beneath it, neither folder nor file.
  const std::string under = joinPath(dir.path("plain"), "sub");
  const auto r = readFile(joinPath(dir.path(), "missing.json"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("missing.json"), std::string::npos) << r.error();
  EXPECT_FALSE(createDirectories(under));
  EXPECT_FALSE(writeFile(under, "x"));
  EXPECT_FALSE(readFile(dir.path()));
  EXPECT_FALSE(fileSize(joinPath(dir.path(), "missing")));
}

TEST(FileIO, AtomicWriteReplacesOrLeavesTheOldFile) {
  ScratchDir dir;
  const std::string target = dir.path("settings.json"), tmp = dir.path("settings.json.tmp.1.1");
  dir.write("settings.json", "old");
  ASSERT_TRUE(writeFileAtomic(target, "new", tmp));
  EXPECT_EQ(dir.read("settings.json"), "new");

  // The temporary file cannot be made: the old file stays.
  EXPECT_FALSE(writeFileAtomic(target, "newer", joinPath(target, "x.tmp")));
  EXPECT_EQ(dir.read("settings.json"), "new");

  // The target is a folder: the rename fails and the temporary file is removed.
  std::filesystem::create_directory(dir.fs() / "occupied");
  EXPECT_FALSE(writeFileAtomic(dir.path("occupied"), "x", dir.path("occupied.tmp")));
  // The exact listing also proves that neither temporary file was left behind.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"occupied", "settings.json"}));
}

}  // namespace
}  // namespace platform
