/*
 * Tests the stall alarm for a user-interface thread at two levels: the bare decision from plain
 * times and a flag, and the periodic check run on a fake clock. FakeProcess supplies clock and
 * stack dump as hooks and carries the stalled flag between checks. The tests read the log files
 * back and count lines, so a repeated alarm fails just as a missing one does.
 */
#include "frame/watchdog.h"

#include <gtest/gtest.h>

#include <string>

#include "apperr/apperr.h"
#include "frame/startup_log.h"
#include "support/test_files.h"

namespace frame {
namespace {

using mx::testing::ScratchDir;

constexpr int64_t kSecond = 1'000'000'000;

size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WatchdogDecide, EightSecondsIsNotAStallAndEachStallIsReportedOnce) {
  bool stalled = false;
  // The arguments are the flag, the modal depth, the time now and the last beat. Silence of
  // exactly 8 s passes; one nanosecond more sets the flag, which then keeps the call at 20 s
  // quiet.
  EXPECT_EQ(watchdogDecide(stalled, 0, 8 * kSecond, 0), WatchdogEvent::None);
  EXPECT_FALSE(stalled);
  EXPECT_EQ(watchdogDecide(stalled, 0, 8 * kSecond + 1, 0), WatchdogEvent::Stalled);
  EXPECT_TRUE(stalled);
  EXPECT_EQ(watchdogDecide(stalled, 0, 20 * kSecond, 0), WatchdogEvent::None);
  EXPECT_EQ(watchdogDecide(stalled, 1, 30 * kSecond, 0), WatchdogEvent::Modal);
  EXPECT_TRUE(stalled) << "a modal dialog leaves the flag alone";
  EXPECT_EQ(watchdogDecide(stalled, 0, 30 * kSecond, 29 * kSecond), WatchdogEvent::Recovered);
  EXPECT_FALSE(stalled);
  EXPECT_EQ(watchdogDecide(stalled, 0, 32 * kSecond, 29 * kSecond), WatchdogEvent::None);
}

// The task's checks every 2 s on a clock of the test's own, with the heartbeat fed as the thread would.
struct FakeProcess {
  ScratchDir exe;
  int64_t now = 1'700'000'000 * kSecond;
  bool stalled = false;
  WatchdogHooks hooks;

  FakeProcess() {
    initStartupLog(exe.path(), "");
    apperr::SetLogDir(exe.path("logs"));
    hooks.now = [this] { return now; };
    hooks.dumpStacks = [](size_t) { return std::string("thread 7:\n  #0 somewhere\n"); };
    beatAt(now);
  }
  // Runs before exe is destroyed, so the error log stops pointing into the scratch folder first.
  ~FakeProcess() { apperr::SetLogDir(""); }
  // Advances the clock in 2-second checks; the user-interface thread beats at each one when pumping.
  void run(int seconds, bool pumping) {
    for (int t = 0; t < seconds; t += 2) {
      now += 2 * kSecond;
      if (pumping) beatAt(now);
      watchdogCheck(stalled, hooks);
    }
  }
  std::string startupLog() const { return exe.read("logs/startup.log"); }
  std::string errorLog() const { return exe.read("logs/error.log"); }
};

TEST(WatchdogCheck, ABlockOfTwentySecondsGivesOneAlarmOneRecordAndOneRecovery) {
  FakeProcess p;
  stage("message-loop");
  p.run(4, true);
  // Checks at 2, 4, 6 and 8 s of silence pass and the fifth finds 10 s, hence the 10s in the
  // expected line. The five checks after it find the flag already set.
  p.run(20, false);
  p.run(6, true);
  const std::string log = p.startupLog();
  EXPECT_EQ(count(log, "WATCHDOG ui-thread not pumping for 10s at stage=message-loop; threads:\nthread 7:\n"), 1u)
      << log;
  EXPECT_EQ(count(log, "WATCHDOG ui-thread not pumping"), 1u);
  EXPECT_EQ(count(log, "WATCHDOG ui-thread recovered at stage=message-loop"), 1u);
  EXPECT_LT(log.find("not pumping"), log.find("recovered"));
  const std::string errors = p.errorLog();
  EXPECT_EQ(count(errors, "TW-E102 Startup ctx=watchdog\n  ui watchdog stall at stage message-loop\n"), 1u) << errors;
  EXPECT_EQ(count(errors, "TW-E"), 1u);
}

TEST(WatchdogCheck, AModalDialogOpenForAMinuteRaisesNoAlarm) {
  FakeProcess p;
  {
    const ModalScope box;
    p.run(60, false);  // the box's own loop is not counted: only the modal depth keeps the watchdog calm
  }
  // The last beat is now 64 s old, yet no alarm may come: time spent under the dialog must not
  // count after it closes.
  p.run(4, false);
  EXPECT_EQ(count(p.startupLog(), "WATCHDOG"), 0u) << p.startupLog();
  EXPECT_FALSE(p.exe.exists("logs/error.log"));
}

TEST(WatchdogCheck, TheDumpIsCutAtSixtyFourKibibytes) {
  FakeProcess p;
  p.hooks.dumpStacks = [](size_t) { return std::string(kStackDumpBytes + 100, 'z'); };
  // The fifth check raises the one alarm and so writes one dump. The count is exact only while the
  // rest of the log has no z.
  p.run(10, false);
  EXPECT_EQ(count(p.startupLog(), "z"), kStackDumpBytes);
}

}  // namespace
}  // namespace frame
