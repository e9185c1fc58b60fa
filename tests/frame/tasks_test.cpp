/*
 * Checks the queue that carries closures to the user-interface thread and the background tasks
 * that report through it. ui appends a closure and calls the wake hook if one is set, and drainUI
 * runs the queued closures on the thread that calls it. goSafe runs a task in the background, and
 * a failure there is logged and queues a notice. The tests play the user-interface thread by
 * calling drainUI themselves.
 */
#include "frame/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apperr/apperr.h"
#include "frame/startup_log.h"
#include "support/test_files.h"

namespace frame {
namespace {

using mx::testing::ScratchDir;
using namespace std::chrono_literals;

// The search moves on by one character, so overlapping finds count too.
size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Sends both logs to one scratch folder and replaces the stack capture with a fixed text, so that
// a panic block can be compared literally.
struct Logs {
  ScratchDir exe;
  Logs() {
    initStartupLog(exe.path(), "");
    apperr::SetLogDir(exe.path("logs"));
    setTraceCapture([](size_t) { return std::string("thread 1:\n  #0 here\n"); });
  }
  // Also clears the hooks that tests set themselves, because these refer to a test's local
  // variables and must not be called by later tests. The body runs before exe is destroyed, so the
  // error log has let go of the folder by then.
  ~Logs() {
    apperr::SetLogDir("");
    setTraceCapture(nullptr);
    setUIWake(nullptr);
    setTaskFailureNotice(nullptr);
  }
  std::string startup() const { return exe.read("logs/startup.log"); }
  std::string errors() const { return exe.read("logs/error.log"); }
};

TEST(UIQueue, ItemsFromTwoThreadsRunInTheOrderAppendedInOneDrain) {
  std::atomic<int> wakes{0};
  setUIWake([&] { ++wakes; });
  std::vector<int> ran;  // touched only by the draining thread
  // One thread after the other, so that the order of appending is known; neither item runs before the drain.
  std::thread([&] { ui([&] { ran.push_back(1); }); }).join();
  std::thread([&] { ui([&] { ran.push_back(2); }); }).join();
  drainUI();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // Each append wakes once, even though one drain runs both items.
  EXPECT_EQ(wakes.load(), 2);
  drainUI();  // the second wake finds an empty queue
  EXPECT_EQ(ran.size(), 2u);
  setUIWake(nullptr);
}

TEST(UIQueue, WorkQueuedBeforeAWakeExistsWaitsAndAnItemMayQueueMore) {
  std::vector<std::string> ran;
  ui([&] {
    ran.push_back("early");
    ui([&] { ran.push_back("queued by an item"); });
  });
  // A drain runs just the items that were queued when it began. The inner one waits for the next
  // drain, so an item that keeps queueing itself cannot hold the thread for ever.
  drainUI();
  EXPECT_EQ(ran, (std::vector<std::string>{"early"}));
  drainUI();
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "queued by an item"}));
}

TEST(UIQueue, AFailingItemLeavesOnePanicBlockAndOneRecordAndTheNextRuns) {
  Logs logs;
  bool nextRan = false;
  // The exception has to stay inside drainUI, or the item after it would not run.
  ui([] { throw std::runtime_error("broken item"); });
  ui([&] { nextRan = true; });
  drainUI();
  EXPECT_TRUE(nextRan);
  EXPECT_EQ(count(logs.startup(), "PANIC ui closure: broken item\nthread 1:\n  #0 here\n"), 1u) << logs.startup();
  EXPECT_EQ(count(logs.errors(), "TW-E901 Unexpected ctx=ui\n  broken item\n"), 1u) << logs.errors();
  EXPECT_EQ(count(logs.errors(), "TW-E"), 1u);
}

TEST(GoSafe, AFailingTaskLeavesOnePanicBlockOneRecordAndOneNoticeOnTheUIThread) {
  Logs logs;
  std::atomic<int> wakes{0};
  setUIWake([&] { ++wakes; });
  std::vector<std::string> notices;
  setTaskFailureNotice([&](const std::string& code) { notices.push_back(code); });
  // An int is not a std::exception and has no message, so the logs say "unknown exception".
  goSafe("load", [] { throw 42; });
  // Waits up to 500 * 10 ms = 5 s. The wake means that the notice is queued, and the log checks
  // below count on the failure having been recorded by then.
  for (int i = 0; i < 500 && wakes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(wakes.load(), 1);
  EXPECT_TRUE(notices.empty()) << "the notice waits for the user-interface thread";
  drainUI();
  EXPECT_EQ(notices, (std::vector<std::string>{mx::kTaskFailed}));
  EXPECT_EQ(count(logs.startup(), "PANIC load: unknown exception\nthread 1:"), 1u) << logs.startup();
  EXPECT_EQ(count(logs.errors(), "TW-E902 Unexpected ctx=load\n  unknown exception\n"), 1u) << logs.errors();
}

TEST(GoSafe, ATaskThatEndsNormallyLeavesNoTrace) {
  Logs logs;
  std::atomic<bool> done{false};
  goSafe("summary", [&] { done = true; });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
  // The flag is set while the task is still running, so this leaves time for an unwanted report to
  // appear.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(count(logs.startup(), "PANIC"), 0u);
  EXPECT_FALSE(logs.exe.exists("logs/error.log"));
}

}  // namespace
}  // namespace frame
