/*
 * Checks that Take hands out a limited number of places, blocks while none is free, and gives up
 * when the caller's context ends.
 */
#include "mx/task/slots.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace mx {
namespace {

using namespace std::chrono_literals;

TEST(Slots, TakersWaitForAFreePlaceOrTheirContext) {
  Slots slots(2);
  auto a = slots.Take(Context());
  auto b = slots.Take(Context());
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(slots.Take(Context().WithTimeout(50ms))) << "no third place; the context ends the wait";

  auto waiting = std::async(std::launch::async, [&] { return slots.Take(Context()).has_value(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  // Destroying the held place is what frees it; until then the third taker stays blocked.
  a.reset();
  EXPECT_TRUE(waiting.get()) << "a freed place goes to the waiting taker";
}

}  // namespace
}  // namespace mx
