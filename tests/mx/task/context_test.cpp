/*
 * Checks that ending a context spreads down to the contexts derived from it and neither up nor
 * sideways, and that a derived deadline never outlasts its parent's. The wake-up tests register
 * callbacks with OnCancel and hold the returned registration, whose lifetime decides whether the
 * callback may still run.
 */
#include "mx/task/context.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "mx/dns/resolver.h"

namespace mx {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesDescendantsButNotParents) {
  Context root;
  Context child = root.WithCancel();
  Context grandchild = child.WithTimeout(1h);
  Context sibling = root.WithCancel();
  EXPECT_FALSE(grandchild.Done());

  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Cancelled());
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(sibling.Done());

  root.Cancel();
  EXPECT_TRUE(sibling.Cancelled());
  EXPECT_TRUE(root.WithCancel().Done()) << "a child of a cancelled token starts cancelled";
}

TEST(Context, DeadlineIsTheEarliestOfTheChain) {
  Context root;
  auto soon = Context::Clock::now() + 1h;
  Context parent = root.WithDeadline(soon);
  EXPECT_EQ(parent.WithTimeout(5h).Deadline(), soon);
  EXPECT_LT(*parent.WithTimeout(1min).Deadline(), soon);
  EXPECT_FALSE(root.Deadline());

  // An expired deadline makes Done() true while Cancelled() stays false, so callers can tell
  // running out of time from being cancelled.
  Context past = root.WithDeadline(Context::Clock::now() - 1s);
  EXPECT_TRUE(past.Done());
  EXPECT_FALSE(past.Cancelled());
  past.Wait();  // returns at once
}

TEST(Context, WakeUpRunsOnceOnCancelAndNotAfterRelease) {
  Context root;
  Context ctx = root.WithCancel();
  std::atomic<int> woken{0}, withdrawn{0};
  auto reg = ctx.OnCancel([&] { ++woken; });
  {
    // The registration is destroyed at the closing brace, which withdraws its callback before root
    // is cancelled.
    auto gone = ctx.OnCancel([&] { ++withdrawn; });
  }
  root.Cancel();
  ctx.Cancel();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(withdrawn.load(), 0);

  int late = 0;
  auto lateReg = ctx.OnCancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "registering on a cancelled token wakes at once";
}

TEST(Context, WaitEndsWhenAnotherThreadCancels) {
  // The limit keeps a lost cancel from hanging the test: Wait would end after 30 s with
  // Cancelled() false.
  Context ctx = Context().WithTimeout(30s);
  // The thread holds a copy of ctx; cancelling it must end the wait on the original.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  ctx.Wait();
  EXPECT_TRUE(ctx.Cancelled());
  canceller.join();
}

TEST(Context, ReleaseWaitsForARunningWakeUp) {
  // The socket layer closes its descriptors right after withdrawing the wake-up; the wake-up must not
  // still be running then.
  for (int i = 0; i < 200; ++i) {
    Context ctx;
    std::atomic<bool> running{false}, finished{false};
    auto reg = ctx.OnCancel([&] {
      running = true;
      std::this_thread::sleep_for(100us);
      finished = true;
    });
    std::thread canceller([ctx] { ctx.Cancel(); });
    while (!running && !ctx.Cancelled()) std::this_thread::yield();
    reg.Release();
    // The loop can also end on Cancelled() before the wake-up starts. If Release then withdraws it
    // unrun, running stays false and there is nothing to check.
    if (running) {
      EXPECT_TRUE(finished);
    }
    canceller.join();
  }
}

TEST(DNSResult, DefaultIsAnEmptyFailure) {
  DNSResult r;
  EXPECT_FALSE(r.OK);
  EXPECT_TRUE(r.AllMX.empty());
  EXPECT_FALSE(r.FromCache);
}

}  // namespace
}  // namespace mx
