#include "mx/task/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mx {
namespace {

using Outcome = BoundedQueue<int>::Outcome;

TEST(BoundedQueue, CloseRefusesAProducerWaitingOnAFullQueue) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.Push(1));
  std::atomic<bool> pushed{true};
  std::thread producer([&] { pushed = q.Push(2); });  // the queue stays full, so only Close can end it
  q.Close();
  producer.join();
  EXPECT_FALSE(pushed);
  int out = 0;
  EXPECT_EQ(q.PopUntil(out, std::chrono::steady_clock::now()), Outcome::Item);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(q.PopUntil(out, std::chrono::steady_clock::now()), Outcome::Closed);
}

// A push that races with Close either lands before it, and is delivered in order before Closed, or is
// refused and never delivered.
TEST(BoundedQueue, DeliversWhatWasQueuedBeforeClose) {
  BoundedQueue<int> q(2);
  ASSERT_TRUE(q.Push(1));
  ASSERT_TRUE(q.Push(2));
  std::atomic<bool> pushed{false};
  std::thread producer([&] { pushed = q.Push(3); });
  int out = 0;
  EXPECT_EQ(q.PopUntil(out, std::chrono::steady_clock::now()), Outcome::Item);
  EXPECT_EQ(out, 1);
  q.Close();
  producer.join();
  std::vector<int> rest;
  while (q.PopUntil(out, std::chrono::steady_clock::now()) == Outcome::Item) rest.push_back(out);
  EXPECT_EQ(rest, pushed ? (std::vector<int>{2, 3}) : (std::vector<int>{2}));
  EXPECT_FALSE(q.Push(4));
}

}  // namespace
}  // namespace mx
