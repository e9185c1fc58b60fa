// The resolver's UDP sockets: reused for a few dozen queries to one server, then replaced by a socket on a
// fresh port; never reused after a query that failed; never more open than the pool allows.

#include "mx/dns/udp_pool.h"

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dns_fixture.h"
#include "mx/dns/dnstransport.h"

namespace mx {
namespace {

using namespace std::chrono_literals;
using test::loopback;

TEST(SocketBudget, LeavesRoomForFilesAndNeverZero) {
  EXPECT_EQ(dnsSocketBudget(1024), (1024u - 256 - 128) / 4);
  EXPECT_EQ(dnsSocketBudget(20'000), (20'000u - 256 - 2'500) / 4);
  EXPECT_LT(dnsSocketBudget(1'048'576), 16'384u) << "inside the system's range of source ports";
  EXPECT_EQ(dnsSocketBudget(64), 1u);
  EXPECT_EQ(dnsSocketBudget(0), dnsSocketBudget(1'048'576)) << "no limit";
}

// The port the scripted server saw the query come from.
int sourcePort(UDPSocketPool* pool, const std::string& name = "srcport.test") {
  auto a = exchange(Context(), loopback("SCRIPTED_A_PORT"), name, kTypeA, 2000ms, pool);
  if (!a || a->ips.size() != 1) return -1;
  const std::string& ip = a->ips[0];  // 0.0.HIGH.LOW
  auto dot = ip.rfind('.');
  auto dot2 = ip.rfind('.', dot - 1);
  return std::stoi(ip.substr(dot2 + 1, dot - dot2 - 1)) * 256 + std::stoi(ip.substr(dot + 1));
}

TEST(DnsSocketPool, ASocketServesAFewDozenQueriesThenANewPort) {
  REQUIRE_DNS_FIXTURE();
  UDPSocketPool pool(4);
  std::vector<int> ports;
  for (int i = 0; i < 2 * kQueriesPerSocket; ++i) ports.push_back(sourcePort(&pool));
  ASSERT_EQ(ports.front(), ports[kQueriesPerSocket - 1]) << "one socket for the first queries";
  EXPECT_NE(ports[kQueriesPerSocket - 1], ports[kQueriesPerSocket]) << "then a socket on another port";
  EXPECT_EQ(ports[kQueriesPerSocket], ports.back());

  // Without a pool every query has a socket of its own.
  std::set<int> own;
  for (int i = 0; i < 4; ++i) own.insert(sourcePort(nullptr));
  EXPECT_EQ(own.size(), 4u);
}

TEST(DnsSocketPool, AFailedQueryClosesItsSocket) {
  REQUIRE_DNS_FIXTURE();
  UDPSocketPool pool(4);
  const int before = sourcePort(&pool);
  auto lost = exchange(Context(), loopback("SCRIPTED_A_PORT"), "silence.test", kTypeMX, 200ms, &pool);
  ASSERT_FALSE(lost);
  const int after = sourcePort(&pool);
  EXPECT_NE(before, after) << "a late answer to the lost query must not reach the next one";

  Context cancelled;
  cancelled.Cancel();
  EXPECT_EQ(exchange(cancelled, loopback("SCRIPTED_A_PORT"), "srcport.test", kTypeA, 2000ms, &pool).error().Code,
            "ECANCELLED");
  EXPECT_NE(sourcePort(&pool), after);
}

TEST(DnsSocketPool, AFullPoolMakesLookupsWaitNotFail) {
  REQUIRE_DNS_FIXTURE();
  UDPSocketPool pool(1);
  auto held = pool.acquire(Context(), loopback("SCRIPTED_A_PORT"));
  ASSERT_TRUE(held);
  auto waiting = std::async(std::launch::async, [&] { return sourcePort(&pool); });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << "no second socket while one is leased";
  Context ctx = Context().WithTimeout(50ms);
  EXPECT_EQ(exchange(ctx, loopback("SCRIPTED_A_PORT"), "srcport.test", kTypeA, 2000ms, &pool).error().Code,
            "ECANCELLED")
      << "a lookup waiting for room ends with its context";
  { auto released = std::move(*held); }
  EXPECT_GT(waiting.get(), 0);

  // A socket of another server gives up its place.
  EXPECT_TRUE(exchange(Context(), loopback("SCRIPTED_B_PORT"), "empty.test", kTypeMX, 2000ms, &pool));
  EXPECT_GT(sourcePort(&pool), 0);
}

}  // namespace
}  // namespace mx
