/*
 * Checks that runBlocking keeps the calling thread's messages and heartbeat going until the work
 * has returned its string, and that a throw in the work becomes an error code and log entries
 * instead of reaching the caller.
 */
#include "app/shell/run_blocking.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "apperr/apperr.h"
#include "frame/startup_log.h"
#include "support/test_files.h"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(RunBlocking, KeepsPumpingAndPostsAQuitItSawAgainWithItsCode) {
  // A message window of this thread: runBlocking must dispatch its messages while the work runs.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The quit is queued before the call, so the pump meets it while the work still sleeps. It must
  // not cut the wait short, and it must not be swallowed, or the program's main loop would never
  // see it.
  PostQuitMessage(7);
  const int64_t before = frame::lastBeat();
  const std::string text = runBlocking([] {
    std::this_thread::sleep_for(200ms);
    return std::string("done");
  });
  EXPECT_EQ(text, "done");
  EXPECT_GT(frame::lastBeat(), before) << "the heartbeat is fed while waiting";
  MSG msg{};
  // Both filters are WM_QUIT, so other messages are passed over and wParam is the exit code.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was posted again";
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "once";
  DestroyWindow(window);
}

TEST(RunBlocking, AFailingWorkGivesTheRecordedCode) {
  mx::testing::ScratchDir logs;
  frame::initStartupLog(logs.path(), "");
  apperr::SetLogDir(logs.path("logs"));
  const std::string text = runBlocking([]() -> std::string { throw std::runtime_error("disk gone"); });
  apperr::SetLogDir("");
  EXPECT_EQ(text, mx::kTaskFailed);
  EXPECT_NE(logs.read("logs/startup.log").find("panic in background task: disk gone\n"), std::string::npos);
  EXPECT_NE(logs.read("logs/error.log").find("TW-E902 Unexpected ctx=runBlocking\n  disk gone\n"), std::string::npos);
}

}  // namespace
}  // namespace app
