/*
 * Checks the two logs of the program. appLog writes the whole masked message to a file and keeps a
 * scrubbed one-line form in memory for the window, while slog and stage write stamped lines to
 * startup.log. The init calls choose the folder and move a file that has grown too large aside.
 * What they set lasts for the whole process, so tests that look at files begin with an init call
 * on a scratch folder.
 */
#include "frame/app_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "frame/startup_log.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace frame {
namespace {

using mx::testing::ScratchDir;

// The log file's path as the program builds it (with the platform's separator).
std::string logPath(const ScratchDir& dir, std::string_view name) {
  return platform::joinPath(platform::joinPath(dir.path(), "logs"), name);
}

// The message part of a window line: what follows "hh:mm:ss  LEVEL  ".
std::string messageOf(const std::string& windowLine) {
  // The first double space follows the time, the second the level. The search stops there, so
  // double spaces within the message do no harm.
  const auto second = windowLine.find("  ", windowLine.find("  ") + 2);
  return windowLine.substr(second + 2);
}

TEST(ScrubUI, FirstLinePathsAndLength) {
  const std::string long401(401, 'x'), exactly400(400, 'y');
  // A path is replaced up to the next space, so the comma goes with it. A single /segment and a
  // slash inside a word are not taken for paths. At 401 characters the text is cut to 400 and an
  // ellipsis is added, while exactly 400 stay whole.
  const std::pair<std::string, std::string> cases[] = {
      {"loaded 12 rows\nsecond line", "loaded 12 rows"},
      {"first\rsecond", "first"},
      {"opened C:\\Users\\ann\\lists\\leads.csv today", "opened \u2026 today"},
      {"share \\\\server\\lists\\a.txt, then", "share \u2026 then"},  // a comma belongs to the path
      {"file /home/ann/leads.csv read", "file \u2026 read"},
      {"ratio a/b stays", "ratio a/b stays"},
      {"one /segment stays", "one /segment stays"},
      {long401, std::string(400, 'x') + "\u2026"},
      {exactly400, exactly400},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(scrubUI(in), want) << in;
}

TEST(AppLog, KeepsTheNewestThousandLinesAndCountsEveryLine) {
  const uint64_t before = logVersion();
  for (int i = 1; i <= 1001; ++i) appLog("info", "line " + std::to_string(i));
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(messageOf(lines.front()), "line 2");
  EXPECT_EQ(messageOf(lines.back()), "line 1001");
  EXPECT_EQ(logVersion() - before, 1001u);
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\d\d:\d\d:\d\d  INFO  line 1001)"))) << lines.back();
}

TEST(AppLog, TheFileGetsTheWholeMaskedMessageTheWindowItsScrubbedFirstLine) {
  ScratchDir exe;
  initAppLog(exe.path());
  ASSERT_EQ(appLogPath(), logPath(exe, "tarnwick.log"));
  appLog("warn", "saved C:\\data\\x.json password=hunter2\nsecond line");
  EXPECT_EQ(messageOf(logLines().back()), "saved \u2026 password=[hidden]");
  const std::string file = exe.read("logs/tarnwick.log");
  EXPECT_TRUE(std::regex_match(file, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[pid=\d+\] \[warn\] )"
                                                R"(saved C:\\data\\x\.json password=\[hidden\]\nsecond line\n)")))
      << file;
}

TEST(AppLog, RotatesAtStartOnlyAboveFourMebibytes) {
  // Rotation happens in initAppLog, which does not create a new file: after it the old name is
  // gone until something is logged.
  for (const auto& [size, rotated] : {std::pair{kAppLogRotateBytes, false}, std::pair{kAppLogRotateBytes + 1, true}}) {
    ScratchDir exe;
    exe.write("logs/tarnwick.log", std::string(size, 'a'));
    initAppLog(exe.path());
    EXPECT_EQ(exe.exists("logs/tarnwick.log.1"), rotated) << size;
    EXPECT_EQ(exe.exists("logs/tarnwick.log"), !rotated) << size;
  }
}

TEST(AppLog, WithoutALogsFolderLinesStayInMemory) {
  ScratchDir exe;
  // A plain file named logs keeps the folder from being made, so there is no path, but the line
  // must still reach the window.
  exe.write("logs", "a file where the folder should be");
  initAppLog(exe.path());
  EXPECT_EQ(appLogPath(), "");
  appLog("error", "kept in memory");
  EXPECT_EQ(messageOf(logLines().back()), "kept in memory");
}

TEST(StartupLog, FallsBackToTheDataFolderAndRotatesAboveOneMebibyte) {
  ScratchDir exe, data;
  exe.write("logs", "not a folder");
  // One byte above the limit, so the fallback folder has to be rotated too and not just chosen.
  data.write("logs/startup.log", std::string(kStartupLogRotateBytes + 1, 'a'));
  initStartupLog(exe.path(), data.path());
  EXPECT_EQ(startupLogPath(), logPath(data, "startup.log"));
  EXPECT_TRUE(data.exists("logs/startup.log.1"));
  EXPECT_EQ(data.read("logs/startup.log"), "");

  ScratchDir kept;
  // Exactly at the limit the file stays. The first folder is usable here, so the data folder is
  // not chosen.
  kept.write("logs/startup.log", std::string(kStartupLogRotateBytes, 'a'));
  initStartupLog(kept.path(), data.path());
  EXPECT_EQ(startupLogPath(), logPath(kept, "startup.log"));
  EXPECT_FALSE(kept.exists("logs/startup.log.1"));
}

TEST(StartupLog, NoUsableFolderMeansNoLog) {
  ScratchDir exe;
  exe.write("logs", "not a folder");
  initStartupLog(exe.path(), "");
  EXPECT_EQ(startupLogPath(), "");
  slog("goes nowhere");  // must not fail
}

TEST(StartupLog, LinesAreStampedAndMaskedAndStagesAreLogged) {
  ScratchDir exe;
  initStartupLog(exe.path(), "");
  EXPECT_EQ(currentStage(), "init");
  slog("token=abc123 line one\nline two");
  stage("settings");
  EXPECT_EQ(currentStage(), "settings");
  const std::string log = exe.read("logs/startup.log");
  // The newline inside a message is kept and its second line gets no stamp of its own. The 23
  // characters of the last line are a stamp of the same form, date to milliseconds.
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[pid=\d+\] )"
                                               R"(token=\[hidden\] line one\nline two\n)"
                                               R"(.{23} \[pid=\d+\] stage=settings tid=\d+\n)")))
      << log;
}

}  // namespace
}  // namespace frame
