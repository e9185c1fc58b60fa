/*
 * Checks how a run gets a folder of its own. A writable root is chosen from the folder the user
 * set, one next to the program and one in the documents folder, and a new folder with a distinct
 * name is then made under it. Unwritable places are imitated by paths that lead through a regular
 * file, or by a probe passed in. The number in the folder names counts on through the whole
 * process, so the tests compare it with its value just before.
 */
#include "mx/run/results_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/folders.h"
#include "platform/process.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::pathExists;
using testing::ScratchDir;
using testing::writeFile;

// One fixed time for all folder names. Its single digits show the zero padding: 9:15:02 becomes
// 091502.
const platform::LocalTime kMarch7{2024, 3, 7, 9, 15, 2};

TEST(ResultsPath, Pad2AndFolderName) {
  EXPECT_EQ(pad2(0), "00");
  EXPECT_EQ(pad2(9), "09");
  EXPECT_EQ(pad2(10), "10");
  // Two is the least width, so a longer number is not cut.
  EXPECT_EQ(pad2(123), "123");
  EXPECT_EQ(RunFolderName(kMarch7), "2024-03-07_091502");
  EXPECT_EQ(RunFolderName({1999, 12, 31, 23, 59, 58}), "1999-12-31_235958");
  // The argument counts bytes, and each byte gives two hex digits.
  EXPECT_TRUE(std::regex_match(randHex(2), std::regex("[0-9a-f]{4}")));
  EXPECT_TRUE(std::regex_match(randHex(8), std::regex("[0-9a-f]{16}")));
}

// Asking has a side effect: the folder and its missing parents exist afterwards, but nothing is
// left inside.
TEST(ResultsPath, CanWriteDirMakesTheFolderAndLeavesNoProbe) {
  ScratchDir tmp;
  EXPECT_FALSE(CanWriteDir(""));
  const std::string nested = tmp.path("a/b/c");
  EXPECT_TRUE(CanWriteDir(nested));
  EXPECT_TRUE(platform::isDir(nested));
  EXPECT_TRUE(std::filesystem::is_empty(testing::u8path(nested)));
  writeFile(tmp.path("file"), "x");
  EXPECT_FALSE(CanWriteDir(tmp.path("file/sub")));
  EXPECT_FALSE(CanWriteDir(tmp.path("file")));
}

TEST(ResultsPath, RootFallsBackWithItsMessage) {
  ScratchDir tmp;
  writeFile(tmp.path("file"), "x");
  const std::string bad = tmp.path("file/out");  // under a regular file: never writable
  const std::string exe = tmp.path("exe"), docs = tmp.path("docs");
  const std::string portable = platform::joinPath(exe, "Results");
  const std::string inDocs = platform::joinPath(docs, "Tarnwick Results");
  const std::string custom = tmp.path("mine");

  // The roots are tried in order: chosen folder, Results next to the program, documents. A blank
  // choice is skipped without a message. The message tells of the last step back only, so a bad
  // choice that ends in the documents folder is not mentioned.
  const struct {
    std::string output, exe, docs;
    std::string root, mode, message;
  } cases[] = {
      {"  " + custom + "\t", exe, docs, custom, "custom", ""},
      {"   ", exe, docs, portable, "portable", ""},
      {bad, exe, docs, portable, "portable",
       "The chosen output folder could not be written. Using the Results folder next to the app."},
      {"", tmp.path("file"), docs, inDocs, "documents",
       "Could not write to the Results folder next to the app (it may be in a read-only location). Saving to "
       "Documents\\Tarnwick Results instead."},
      {bad, "", docs, inDocs, "documents",
       "Could not write to the Results folder next to the app (it may be in a read-only location). Saving to "
       "Documents\\Tarnwick Results instead."},
      {bad, tmp.path("file"), bad, "", "none", "No writable results folder could be created."},
      {"", "", "", "", "none", "No writable results folder could be created."},
  };
  for (const auto& c : cases) {
    ResultsRoot r = ResolveResultsRoot(c.output, c.exe, c.docs);
    EXPECT_EQ(r.Root, c.root) << c.output << " | " << c.exe;
    EXPECT_EQ(r.Mode, c.mode) << c.output << " | " << c.exe;
    EXPECT_EQ(r.Message, c.message) << c.output << " | " << c.exe;
  }

  std::vector<std::string> asked;
  // The probe refuses two folders and accepts the third, so the list shows both the order of the
  // questions and that none is asked twice.
  ResultsRoot viaProbe = ResolveResultsRoot("x", "e", "d", [&](std::string_view d) {
    asked.emplace_back(d);
    return asked.size() == 3;
  });
  EXPECT_EQ(viaProbe.Mode, "documents");
  EXPECT_EQ(asked, (std::vector<std::string>{"x", platform::joinPath("e", "Results"),
                                             platform::joinPath("d", "Tarnwick Results")}));
}

TEST(ResultsPath, RunFoldersAreNewAndNamedApart) {
  ScratchDir tmp;
  const std::string root = tmp.path("root/inner");
  auto first = CreateRunDir(root, kMarch7);
  auto second = CreateRunDir(root, kMarch7);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second);
  // Both folders get the same time and process number, so only the sequence number and the four
  // hex digits can part their names.
  const std::regex form("2024-03-07_091502-p" + std::to_string(platform::processID()) + "-([0-9]+)-[0-9a-f]{4}");
  std::smatch m1, m2;
  const std::string n1 = std::filesystem::path(testing::u8path(*first)).filename().string();
  const std::string n2 = std::filesystem::path(testing::u8path(*second)).filename().string();
  ASSERT_TRUE(std::regex_match(n1, m1, form)) << n1;
  ASSERT_TRUE(std::regex_match(n2, m2, form)) << n2;
  EXPECT_EQ(std::stoull(m2[1]), std::stoull(m1[1]) + 1);
  EXPECT_TRUE(platform::isDir(*first));
  EXPECT_TRUE(std::filesystem::is_empty(testing::u8path(*first)));

  auto none = CreateRunDir("", kMarch7);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no results folder");
  writeFile(tmp.path("file"), "x");
  EXPECT_FALSE(CreateRunDir(tmp.path("file/root"), kMarch7));
}

TEST(ResultsPath, ExistingNamesAreSkippedUpToThirtyTwoTimes) {
  ScratchDir tmp;
  const std::string root = tmp.path();
  // Gives the path that createRunDirWith will try for a sequence number, with the process number
  // 77 and the hex part below both fixed, so the test can occupy it beforehand.
  auto nameFor = [&](uint64_t seq) {
    return platform::joinPath(root, "2024-03-07_091502-p77-" + std::to_string(seq) + "-abcd");
  };
  auto fixedHex = [] { return std::string("abcd"); };

  // The counter holds the last number taken, so the next try uses one more. With that name
  // occupied, the folder must get the number after it.
  uint64_t next = runSequenceTaken() + 1;
  ASSERT_TRUE(platform::makeDir(nameFor(next)));
  auto skipped = createRunDirWith(root, kMarch7, 77, fixedHex);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, nameFor(next + 1));

  next = runSequenceTaken() + 1;
  // Occupies exactly the 32 names that will be tried, from next to next + 31. Each try uses up a
  // number even when it fails, so the counter ends at next + 31, which also proves there was no
  // 33rd try.
  for (uint64_t s = next; s < next + 32; ++s) ASSERT_TRUE(platform::makeDir(nameFor(s)));
  auto full = createRunDirWith(root, kMarch7, 77, fixedHex);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "could not allocate unique run folder under " + root);
  EXPECT_EQ(runSequenceTaken(), next + 31);
}

TEST(ResultsPath, TheProgramAndUserFoldersAreKnown) {
  const std::string exe = platform::executableDir();
  EXPECT_TRUE(platform::isDir(exe)) << exe;
  // Only a known path is asked for here; unlike the program folder, it need not exist.
  EXPECT_FALSE(platform::documentsDir().empty());
  EXPECT_FALSE(platform::homeDir().empty());
}

}  // namespace
}  // namespace mx
