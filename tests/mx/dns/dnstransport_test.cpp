// Transports against real loopback servers: unbound with the test zones, and scripted servers for what
// real servers never send.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dns_fixture.h"
#include "mx/dns/dnstransport.h"

namespace mx {
namespace {

using namespace std::chrono_literals;
using test::loopback;

// Ample time for a loopback server that does answer. Tests about silence pass their own limit: 300
// ms or 500 ms where the time-out itself is expected, 30 s where something else must end the wait.
constexpr std::chrono::milliseconds kTimeout = 2000ms;

// Flattens each record to "preference host", so {10, "mx.wrongid.test"} becomes "10
// mx.wrongid.test". Order, duplicates and letter case are kept, so comparing two lists checks
// those too.
std::vector<std::string> hosts(const parsedAnswer& a) {
  std::vector<std::string> out;
  for (const auto& r : a.mx) out.push_back(std::to_string(r.Pref) + " " + r.Host);
  return out;
}

TEST(DnsExchange, RealServerAnswers) {
  // GTEST_SKIP returns from the function it stands in, so the macro belongs in the test body
  // itself, before loopback() is asked for ports it could only give as empty strings.
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  std::string server = loopback("UNBOUND_PORT");

  auto mx = exchange(ctx, server, "mx.test", kTypeMX, kTimeout);
  ASSERT_TRUE(mx) << mx.error().Error();
  EXPECT_EQ(mx->rcode, 0);
  EXPECT_EQ(mx->mx.size(), 4u);

  // The root as exchange name reads as an empty string. The record must be kept with preference 0
  // rather than dropped as nameless, or a null MX would look like an answer without records.
  auto nullmx = exchange(ctx, server, "nullmx.test", kTypeMX, kTimeout);
  ASSERT_TRUE(nullmx);
  EXPECT_EQ(nullmx->mx, (std::vector<mxRec>{{0, ""}}));

  // One name ends in a dot and the other does not; both spellings must reach the same zone entry.
  auto a = exchange(ctx, server, "addr.test.", kTypeA, kTimeout);
  auto aaaa = exchange(ctx, server, "addr.test", kTypeAAAA, kTimeout);
  ASSERT_TRUE(a && aaaa);
  EXPECT_EQ(a->ips, (std::vector<std::string>{"192.0.2.10"}));
  EXPECT_EQ(aaaa->ips, (std::vector<std::string>{"2001:db8::10"}));

  // At this level NXDOMAIN is a successful exchange with rcode 3. Turning response codes into
  // errors is left to queryServers, as tested further down.
  auto nx = exchange(ctx, server, "missing.test", kTypeMX, kTimeout);
  ASSERT_TRUE(nx);
  EXPECT_EQ(nx->rcode, 3);
}

TEST(DnsExchange, TruncatedAnswerIsAskedAgainOverTCP) {
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  // 80 long exchange names do not fit in 1232 bytes: unbound sets TC and the full set comes over TCP.
  auto big = exchange(ctx, loopback("UNBOUND_PORT"), "big.test", kTypeMX, kTimeout);
  ASSERT_TRUE(big) << big.error().Error();
  EXPECT_EQ(big->mx.size(), 80u);
  // Looked up by value, so the order in which the server lists the set does not matter.
  auto last = mxRec{79, "mail-exchanger-number-079.big-mail-provider.test"};
  EXPECT_NE(std::find(big->mx.begin(), big->mx.end(), last), big->mx.end());

  auto scripted = exchange(ctx, loopback("SCRIPTED_A_PORT"), "tc.test", kTypeMX, kTimeout);
  ASSERT_TRUE(scripted) << scripted.error().Error();
  // The whole list is compared, so a record carried over from the truncated UDP reply would break
  // the match.
  EXPECT_EQ(hosts(*scripted), (std::vector<std::string>{"5 tcp1.tc.test", "6 tcp2.tc.test"}));
}

TEST(DnsExchange, HostileTCPAnswersAreBounded) {
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  const std::string server = loopback("SCRIPTED_A_PORT");
  // 4,000 records in one 64 KiB message: the first 256 are kept.
  auto many = exchange(ctx, server, "tcpmany.test", kTypeMX, kTimeout);
  ASSERT_TRUE(many) << many.error().Error();
  EXPECT_EQ(many->mx.size(), kMaxAnswerRecords);
  // An answer that trickles in without end meets the time-out.
  const auto started = std::chrono::steady_clock::now();
  auto endless = exchange(ctx, server, "tcpendless.test", kTypeMX, 500ms);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Code, "ETIMEOUT");
  // Far above the 500 ms limit to tolerate a slow machine; it only has to show that the steady
  // trickle of data does not keep extending the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(DnsExchange, ScriptedAnswers) {
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  std::string server = loopback("SCRIPTED_A_PORT");

  // A reply with the wrong ID must not end the exchange: reading goes on until the matching one
  // arrives. onlywrong.test below gets no matching reply and so runs into the time-out.
  auto wrongThenRight = exchange(ctx, server, "wrongid.test", kTypeMX, kTimeout);
  ASSERT_TRUE(wrongThenRight) << wrongThenRight.error().Error();
  EXPECT_EQ(hosts(*wrongThenRight), (std::vector<std::string>{"10 mx.wrongid.test"}));

  auto otherFirst = exchange(ctx, server, "otherquestion.test", kTypeMX, kTimeout);
  ASSERT_TRUE(otherFirst) << otherFirst.error().Error();
  EXPECT_EQ(hosts(*otherFirst), (std::vector<std::string>{"10 mx.otherquestion.test"}))
      << "an answer about another name is dropped, the right one awaited";

  // Records read before the damage are kept, the same rule that DamagedAnswersKeepWhatWasRead
  // checks on the codec alone.
  auto cut = exchange(ctx, server, "cut.test", kTypeMX, kTimeout);
  ASSERT_TRUE(cut);
  EXPECT_EQ(hosts(*cut), (std::vector<std::string>{"1 a.cut.test", "2 b.cut.test"}));

  // Only the record whose exchange name can be resolved is returned; a looping name costs that
  // record, not the whole answer.
  auto loop = exchange(ctx, server, "loop.test", kTypeMX, kTimeout);
  ASSERT_TRUE(loop);
  EXPECT_EQ(hosts(*loop), (std::vector<std::string>{"7 good.loop.test"}));

  // The exchange name keeps the letter case the server sent, and the record counts although its
  // owner is the alias target and not the name asked.
  auto cname = exchange(ctx, server, "cname.test", kTypeMX, kTimeout);
  ASSERT_TRUE(cname);
  EXPECT_EQ(hosts(*cname), (std::vector<std::string>{"10 MX.Behind.Cname.Test"}));
}

TEST(DnsExchange, FailuresAreClassified) {
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  struct Case {
    std::string server, name;
    dnsError want;
  };
  // Replies that do not match the query are ignored rather than reported, so the first four cases
  // all end as time-outs. Each waits out the full limit, which is why the loop uses 300 ms: about
  // 1.2 s for the four. The bad name gives the same error buildQuery returns for an empty label.
  const std::vector<Case> cases = {
      {loopback("SCRIPTED_A_PORT"), "onlywrong.test", {"ETIMEOUT", "DNS timeout"}},
      {loopback("SCRIPTED_A_PORT"), "onlyother.test", {"ETIMEOUT", "DNS timeout"}},
      {loopback("SCRIPTED_A_PORT"), "silence.test", {"ETIMEOUT", "DNS timeout"}},
      {loopback("SCRIPTED_A_PORT"), "badquestion.test", {"ETIMEOUT", "DNS timeout"}},
      {loopback("CLOSED_PORT"), "mx.test", {"ECONNREFUSED", "connection refused"}},
      {"127.0.0.1:53", "bad..name", {"EBADNAME", "bad name"}},
  };
  for (const auto& c : cases) {
    auto r = exchange(ctx, c.server, c.name, kTypeMX, 300ms);
    ASSERT_FALSE(r) << c.name;
    if (c.server == loopback("CLOSED_PORT") && test::underWine()) {
      EXPECT_EQ(r.error().Code, "ETIMEOUT") << "Wine reports no refusal for UDP";
      continue;
    }
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
}

TEST(DnsExchange, CancellationEndsABlockedReadAtOnce) {
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  auto started = std::chrono::steady_clock::now();
  // The context is captured by value, so the test also relies on copies sharing one cancelled
  // state: Cancel on the thread's copy must wake the exchange that uses the original.
  std::thread canceller([ctx] {
    // Gives the exchange time to get into its blocking read before the cancel arrives.
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  auto r = exchange(ctx, loopback("SCRIPTED_A_PORT"), "silence.test", kTypeMX, 30s);
  // Join before any ASSERT: a failing ASSERT returns from the test, and destroying a thread that
  // is still joinable terminates the whole program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (dnsError{"ECANCELLED", "cancelled"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "the read waited for its deadline";

  // A context that is already cancelled never waits either.
  auto again = exchange(ctx, loopback("SCRIPTED_A_PORT"), "silence.test", kTypeMX, 30s);
  EXPECT_EQ(again.error().Code, "ECANCELLED");
}

TEST(DnsExchange, CallersDeadlineBoundsTheAttempt) {
  REQUIRE_DNS_FIXTURE();
  // The context's 200 ms run out long before the attempt's 30 s. The code tells the two limits
  // apart: ECANCELLED for the caller's deadline, ETIMEOUT for the attempt's own.
  Context ctx = Context().WithTimeout(200ms);
  auto r = exchange(ctx, loopback("SCRIPTED_A_PORT"), "silence.test", kTypeMX, 30s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Code, "ECANCELLED") << "the caller's own deadline passed";
}

TEST(DnsQueryServers, JudgesResponseCodesAcrossServers) {
  REQUIRE_DNS_FIXTURE();
  Context ctx;
  std::string a = loopback("SCRIPTED_A_PORT"), b = loopback("SCRIPTED_B_PORT");

  // SERVFAIL says nothing about the name, so the next server is tried and its answer wins.
  auto servfailThenOk = queryServers(ctx, {a, b}, "servfail.test", kTypeMX, kTimeout);
  ASSERT_TRUE(servfailThenOk) << servfailThenOk.error().Error();
  EXPECT_EQ(hosts(*servfailThenOk), (std::vector<std::string>{"10 mx.servfail.test"}));

  // NXDOMAIN is a final verdict on the name and ends the search at the first server.
  auto nx = queryServers(ctx, {a, b}, "nx.test", kTypeMX, kTimeout);
  ASSERT_FALSE(nx);
  EXPECT_EQ(nx.error(), (dnsError{"ENOTFOUND", "NXDOMAIN"}));
  auto askedB = exchange(ctx, b, "asked.nx.test", kTypeA, kTimeout);
  ASSERT_TRUE(askedB);
  EXPECT_EQ(askedB->ips, (std::vector<std::string>{"0.0.0.0"})) << "the second server was asked";

  struct Case {
    std::vector<std::string> servers;
    std::string name;
    dnsError want;
  };
  // Rcodes 1 and 6 share the code EFORMERR, and only the message keeps the number. An empty server
  // list ends as a time-out.
  const std::vector<Case> cases = {
      {{a}, "refused.test", {"EREFUSED", "query EREFUSED refused.test"}},
      {{a}, "notimp.test", {"ENOTIMP", "query ENOTIMP notimp.test"}},
      {{a, a}, "formerr.test", {"EFORMERR", "query rcode 1 formerr.test"}},
      {{a}, "yxdomain.test", {"EFORMERR", "query rcode 6 yxdomain.test"}},
      {{}, "mx.test", {"ETIMEOUT", "DNS timeout"}},
      // The last server's failure is the one that counts.
      {{a, loopback("CLOSED_PORT")},
       "refused.test",
       test::underWine() ? dnsError{"ETIMEOUT", "DNS timeout"} : dnsError{"ECONNREFUSED", "connection refused"}},
      {{loopback("CLOSED_PORT"), a}, "refused.test", {"EREFUSED", "query EREFUSED refused.test"}},
  };
  for (const auto& c : cases) {
    auto r = queryServers(ctx, c.servers, c.name, kTypeMX, 500ms);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }

  auto empty = queryServers(ctx, {a}, "empty.test", kTypeMX, kTimeout);
  ASSERT_TRUE(empty) << "an answer without records is still an answer";
  EXPECT_TRUE(empty->mx.empty());

  Context cancelled;
  cancelled.Cancel();
  EXPECT_EQ(queryServers(cancelled, {a}, "mx.test", kTypeMX, kTimeout).error(), (dnsError{"ECANCELLED", "cancelled"}));
}

TEST(NormalizeServers, EntriesAsTyped) {
  // Pure text handling, so no fixture is needed. Of the 16 entries the first seven are kept, in
  // order, and the other nine are dropped without an error: host names, blanks, a leading zero,
  // zone suffixes and malformed ports.
  std::vector<std::string> in = {
      " 1.1.1.1 ",
      "2001:4860:4860:0:0:0:0:8888",
      "::ffff:9.9.9.9",
      "8.8.8.8:5353",
      "[2001:db8::1]:53",
      "[::ffff:1.2.3.4]:53",
      "127.0.0.1:domain",
      "dns.example",
      "dns.example:53",
      "",
      "\t",
      "01.1.1.1",
      "fe80::1%eth0",
      "[fe80::1%eth0]:53",
      "1.2.3.4:5:6",
      "2001:db8::1:53x",
  };
  std::vector<std::string> want = {
      "1.1.1.1:53",       "[2001:4860:4860::8888]:53", "9.9.9.9:53",       "8.8.8.8:5353",
      "[2001:db8::1]:53", "[::ffff:1.2.3.4]:53",       "127.0.0.1:domain",
  };
  EXPECT_EQ(NormalizeServers(in), want);
  EXPECT_EQ(NormalizeServers({"1.1.1.1", "1.1.1.1"}).size(), 2u) << "duplicates are kept";
}

}  // namespace
}  // namespace mx
