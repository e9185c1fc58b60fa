/*
 * Checks the text made from captured call stacks, for the calling thread alone and for the whole
 * process. Each block is a header with the thread's id followed by indented, numbered frame lines,
 * and the size passed in limits the text.
 */
#include "app/shell/stack_capture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

namespace app {
namespace {

// Counts frames by how their lines begin, so a # further along in a line does not count.
size_t frames(const std::string& block) {
  size_t n = 0;
  for (size_t at = block.find("\n  #"); at != std::string::npos; at = block.find("\n  #", at + 1)) ++n;
  return n;
}

TEST(StackCapture, TheCallersStackHasFramesAndIsCut) {
  const std::string trace = currentThreadTrace(16384);
  EXPECT_EQ(trace.rfind("thread " + std::to_string(GetCurrentThreadId()) + ":\n", 0), 0u) << trace;
  EXPECT_GE(frames(trace), 3u) << trace;
  EXPECT_EQ(currentThreadTrace(20).size(), 20u);
}

TEST(StackCapture, EveryThreadIsWalkedAndTheOthersRunOnAfterwards) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD waiterID = 0;
  std::thread waiter([&] {
    waiterID = GetCurrentThreadId();
    WaitForSingleObject(go, INFINITE);
  });
  while (waiterID == 0) Sleep(5);
  // The id is set just before the wait, so this gives the thread time to block in it.
  Sleep(50);
  const std::string dump = allThreadStacks(65536);
  const std::string head = "thread " + std::to_string(waiterID) + ":\n";
  const size_t at = dump.find(head);
  ASSERT_NE(at, std::string::npos) << dump;
  // The block ends at the next thread's header. For the last block find gives npos, and the huge
  // length then just means the rest of the dump.
  EXPECT_GE(frames(dump.substr(at, dump.find("\nthread ", at + 1) - at)), 3u) << dump;
  EXPECT_NE(dump.find("thread " + std::to_string(GetCurrentThreadId()) + ":\n  #0 "), std::string::npos)
      << "the caller's own stack comes too";
  SetEvent(go);
  waiter.join();  // a thread that was walked goes on
  CloseHandle(go);
}

}  // namespace
}  // namespace app
