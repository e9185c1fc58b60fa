// The readiness loop against the loopback DNS server: replies report their socket's token, a forgotten
// socket is never reported, and a wake-up from another thread ends a wait without a limit.

#include "platform/poller.h"

#include <array>
#include <chrono>
#include <semaphore>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "../mx/dns/dns_fixture.h"
#include "mx/dns/dnswire.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(DnsPoller, ReportsWatchedRepliesAndWakesFromAnotherThread) {
  REQUIRE_DNS_FIXTURE();
  auto poller = Poller::create();
  ASSERT_TRUE(poller) << poller.error().text;
  std::vector<Socket> sockets;
  for (int i = 0; i < 4; ++i) {
    auto s = Socket::open(Socket::Kind::UDP, mx::test::loopback("UNBOUND_PORT"));
    ASSERT_TRUE(s) << s.error().text;
    ASSERT_TRUE(s->connect());
    ASSERT_TRUE(poller->watch(*s, 10 + static_cast<std::uint64_t>(i)));
    sockets.push_back(std::move(*s));
  }
  // The first and the last: the last one takes the first's place, and is then forgotten from there.
  poller->forget(sockets[0]);
  poller->forget(sockets[3]);
  for (Socket& s : sockets) {
    auto q = mx::buildQuery("mx.test", mx::kTypeMX);
    ASSERT_TRUE(q);
    ASSERT_TRUE(s.send(q->msg));
  }

  // Collects the tokens a poller reports until it has reported want of them (reading each reply if read).
  std::vector<std::uint64_t> ready;
  std::array<std::uint8_t, 512> buf{};
  auto collect = [&](Poller& p, std::size_t want, bool read) {
    std::set<std::uint64_t> reported;
    // Bounded by time, not rounds: an unread reply is reported again at once.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (reported.size() < want && std::chrono::steady_clock::now() < giveUp) {
      EXPECT_TRUE(p.wait(ready, 100ms));
      for (std::uint64_t token : ready)
        if (reported.insert(token).second && read) {
          EXPECT_TRUE(sockets[token - 10].tryRecv(buf));
        }
    }
    return reported;
  };
  EXPECT_EQ(collect(*poller, 2, true), (std::set<std::uint64_t>{11, 12}));
  // The forgotten sockets' replies wait unread (a second poller sees them), and still they are not reported.
  auto other = Poller::create();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->watch(sockets[0], 10));
  ASSERT_TRUE(other->watch(sockets[3], 13));
  EXPECT_EQ(collect(*other, 2, false), (std::set<std::uint64_t>{10, 13}));
  ASSERT_TRUE(poller->wait(ready, 0ms));
  EXPECT_TRUE(ready.empty());
  other->forget(sockets[0]);
  other->forget(sockets[3]);

  std::binary_semaphore returned{0};
  std::jthread waker([&] {
    std::this_thread::sleep_for(100ms);
    poller->wake();
    // Were the wake-up lost, a reply would end the wait: the test then fails instead of hanging.
    if (!returned.try_acquire_for(10s)) (void)sockets[1].send(mx::buildQuery("mx.test", mx::kTypeMX)->msg);
  });
  EXPECT_TRUE(poller->wait(ready, std::nullopt));
  returned.release();
  EXPECT_TRUE(ready.empty());
}

}  // namespace
}  // namespace platform
