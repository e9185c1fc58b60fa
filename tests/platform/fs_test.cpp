/*
 * Exercises the file functions on real files in a scratch folder that each test makes for itself.
 * Where possible the outcome is checked through ScratchDir's own stream-based reading and listing,
 * so an error shared by the platform's read and write would still show. Failures are provoked with
 * paths that cannot work, such as a file used as a folder. The atomic write is judged by two
 * things: what the target holds afterwards and whether the temporary file is gone.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

#include "support/test_files.h"

namespace platform {
namespace {

using mx::testing::ScratchDir;

// Gives back the result of close as well, so an error that is reported only on closing still
// counts as a failed write.
base::Result<void> writeWhole(std::string_view path, std::string_view bytes) {
  auto f = File::open(path, File::Mode::Truncate);
  if (!f) return std::unexpected(f.error());
  if (auto w = f->write(bytes); !w) return w;
  return f->close();
}

// The returned function holds a view, not a copy, so the bytes must live until it has run. The
// string literals passed in these tests do.
FillFile fillWith(std::string_view bytes) {
  return [bytes](File& f) { return f.write(bytes); };
}

TEST(Fs, BinaryRoundTripUnderANonAsciiFolder) {
  ScratchDir dir;
  const std::string folder = joinPath(dir.path(), "Zoë Ørsted/データ");
  ASSERT_TRUE(makeDirs(folder));
  ASSERT_TRUE(makeDirs(folder)) << "an existing folder is success";
  const std::string file = joinPath(folder, "ünï.txt");
  // The explicit length 8 keeps the NUL and the d after it. CR LF, a lone LF and the NUL would
  // expose text-mode translation or C-string handling.
  const std::string bytes = std::string("a\r\nb\nc\0d", 8);
  ASSERT_TRUE(writeWhole(file, bytes));
  ASSERT_TRUE(appendFile(file, "\n"));
  EXPECT_EQ(readWholeFile(file).value_or("?"), bytes + "\n");
  EXPECT_EQ(fileSize(file).value_or(0), bytes.size() + 1);
  EXPECT_EQ(dir.read("Zoë Ørsted/データ/ünï.txt"), bytes + "\n");
  ASSERT_TRUE(appendFile(joinPath(folder, "new.log"), "first\n")) << "append creates a missing file";
  EXPECT_EQ(readWholeFile(joinPath(folder, "new.log")).value_or("?"), "first\n");
}

TEST(Fs, EmptyAndLargeFilesReadWhole) {
  ScratchDir dir;
  dir.write("empty", "");
  EXPECT_EQ(readWholeFile(dir.path("empty")).value_or("?"), "");
  // Larger than the first read and not a multiple of any buffer size.
  std::string big(3 * 65536 + 17, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: 3, 10, 17 and
  // so on. A lost or shifted block therefore changes the content, which a file of equal bytes
  // would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  dir.write("big", big);
  EXPECT_EQ(readWholeFile(dir.path("big")).value_or("?"), big);
}

TEST(Fs, FailuresNameTheOperationAndPath) {
  ScratchDir dir;
  dir.write("plain", "x");
  // The parent of this path is a plain file, so neither a folder nor a file can be made there.
  const std::string under = joinPath(dir.path("plain"), "sub");
  const auto r = readWholeFile(joinPath(dir.path(), "missing.json"));
  ASSERT_FALSE(r);
  // rfind with position 0 matches only at the start, so this is a prefix test; the system's own
  // reason after the colon is left open.
  EXPECT_EQ(r.error().message.rfind("open " + joinPath(dir.path(), "missing.json") + ": ", 0), 0u) << r.error().message;
  EXPECT_FALSE(checkReadable(joinPath(dir.path(), "missing.json")));
  EXPECT_TRUE(checkReadable(dir.path("plain")));
  EXPECT_FALSE(makeDirs(under));
  EXPECT_FALSE(writeWhole(under, "x"));
  EXPECT_FALSE(appendFile(under, "x"));
  EXPECT_FALSE(readWholeFile(dir.path()));
  const auto size = fileSize(joinPath(dir.path(), "missing"));
  ASSERT_FALSE(size);
  EXPECT_NE(size.error().message.find("missing"), std::string::npos) << size.error().message;
  EXPECT_FALSE(readWholeFile(std::string("plain\0x", 7))) << "a NUL byte does not cut the path short";
  EXPECT_TRUE(syncDir(dir.path()));
#ifndef _WIN32
  EXPECT_FALSE(syncDir(joinPath(dir.path(), "missing"))) << "a folder that is not there cannot be synced";
#endif
}

TEST(Fs, AtomicWriteReplacesOrLeavesTheOldFile) {
  ScratchDir dir;
  const std::string target = dir.path("settings.json"), tmp = dir.path("settings.json.tmp.1.1");
  dir.write("settings.json", "old");
  ASSERT_TRUE(writeFileAtomic(target, tmp, fillWith("new")));
  EXPECT_EQ(dir.read("settings.json"), "new");

  // The temporary file cannot be made: the old file stays.
  EXPECT_FALSE(writeFileAtomic(target, joinPath(target, "x.tmp"), fillWith("newer")));
  EXPECT_EQ(dir.read("settings.json"), "new");

  // The fill fails half-way: its error comes back, the old file stays, the temporary file goes.
  const auto failed = writeFileAtomic(target, tmp, [](File& f) -> base::Result<void> {
    if (auto w = f.write("partial"); !w) return w;
    return base::fail("source went away");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "source went away");
  EXPECT_EQ(dir.read("settings.json"), "new");

  // The target is a folder: the rename fails and the temporary file is removed.
  std::filesystem::create_directory(dir.fs() / "occupied");
  EXPECT_FALSE(writeFileAtomic(dir.path("occupied"), dir.path("occupied.tmp"), fillWith("x")));
  // The exact listing shows that both temporary files are gone, settings.json.tmp.1.1 from the
  // failed fill and occupied.tmp from the failed rename.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"occupied", "settings.json"}));
}

#ifdef _WIN32
// Another program reading the target (a virus scanner, a backup, the user's editor) holds it open a moment:
// the replace waits for it instead of failing.
TEST(Fs, AtomicWriteWaitsForAReaderHoldingTheTargetAMoment) {
  ScratchDir dir;
  const std::string target = dir.path("settings.json");
  dir.write("settings.json", "old");
  HANDLE reader = ::CreateFileW((dir.fs() / "settings.json").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  // Must come before the thread starts: a fatal failure returns from the test, and destroying a
  // thread that was not joined ends the whole process.
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread done([reader] {
    ::Sleep(200);
    ::CloseHandle(reader);
  });
  // EXPECT rather than ASSERT for the same reason, so that a failure here still reaches the join.
  EXPECT_TRUE(writeFileAtomic(target, dir.path("settings.json.tmp"), fillWith("new")));
  done.join();
  EXPECT_EQ(dir.read("settings.json"), "new");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"settings.json"});
}
#endif

}  // namespace
}  // namespace platform
