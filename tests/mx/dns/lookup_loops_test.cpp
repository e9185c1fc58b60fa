// Lookups on event loops against the loopback servers: the outcomes are those of the blocking path.

#include "mx/dns/lookup_loops.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dns_fixture.h"
#include "mx/dns/resolver.h"
#include "mx/text/jsstr.h"

namespace mx {
namespace {

using namespace std::chrono_literals;
using test::loopback;

// Collects the outcomes of asynchronous lookups and waits for all of them.
struct Outcomes {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, DNSResult> byName;
  std::size_t expected = 0;

  DomainResolver::Done forName(std::string name) {
    return [this, name = std::move(name)](DNSResult r) {
      std::lock_guard lock(mu);
      byName[name] = std::move(r);
      cv.notify_all();
    };
  }
  bool waitAll(std::chrono::seconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return byName.size() == expected; });
  }
};

// Each call gives other names of the scripted ".lossy.test" zone, whose answers follow how often a
// name was asked, so the blocking and the event-loop runs each see the script from its start.
std::string lossyName(std::string_view mx, std::string_view a, std::string_view run) {
  static const auto nonce = std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000'007;
  return std::string(mx) + "." + std::string(a) + "." + std::string(run) + std::to_string(nonce) + ".lossy.test";
}

// The outcome with the name asked written as NAME, so that outcomes for two names of one script compare.
DNSResult shape(DNSResult r, const std::string& name) {
  auto unname = [&](std::string& s) {
    for (auto at = s.find(name); at != std::string::npos; at = s.find(name)) s.replace(at, name.size(), "NAME");
  };
  unname(r.Primary);
  for (auto& h : r.AllMX) unname(h);
  return r;
}

std::unique_ptr<Resolver> resolverFor(std::vector<std::string> servers, int timeoutMs, int retries, bool fallback) {
  auto r = std::make_unique<Resolver>(ResolverConfig{"system", std::move(servers), timeoutMs, retries, fallback});
  r->dohEndpoints = {"https://127.0.0.1:" + test::fixtureValue("CLOSED_PORT") + "/dns-query"};
  return r;
}

TEST(DnsLoops, GivesTheOutcomesOfTheBlockingPath) {
  REQUIRE_DNS_FIXTURE();
  const std::vector<std::string> scripted = {loopback("SCRIPTED_A_PORT"), loopback("SCRIPTED_B_PORT")};
  struct Case {
    std::vector<std::string> servers;
    bool fallback;
    std::function<std::string(std::string_view run)> name;
  };
  auto fixed = [](std::string n) { return [n](std::string_view) { return n; }; };
  auto lossy = [](std::string mx, std::string a) {
    return [mx, a](std::string_view run) { return lossyName(mx, a, run); };
  };
  const std::vector<Case> cases = {
      {{loopback("UNBOUND_PORT")}, true, fixed("MX.test")},
      {{loopback("UNBOUND_PORT")}, true, fixed("Addr.test")},  // A and AAAA
      {{loopback("UNBOUND_PORT")}, true, fixed("bench.test")},
      {{loopback("UNBOUND_PORT")}, true, fixed("missing.test")},
      {{loopback("UNBOUND_PORT")}, true, fixed("nullmx.test")},
      {scripted, false, fixed("servfail.async.test")},  // the second server answers
      {scripted, false, fixed("nx.async.test")},        // NXDOMAIN ends the pass
      {scripted, false, fixed("refused.async.test")},
      {scripted, false, fixed("otherquestion.async.test")},
      {scripted, false, fixed("wrongid.async.test")},
      {scripted, false, fixed("tc.async.test")},  // truncated: asked again over TCP
      {scripted, false, fixed("silence.async.test")},
      {scripted, false, lossy("edd", "r")},
      {scripted, false, lossy("dd", "r")},
      {scripted, false, lossy("ddr", "r")},
      {scripted, true, lossy("e", "dr")},
      {scripted, true, lossy("e", "ddd")},  // no address from the servers: DNS-over-HTTPS, closed here
  };
  // Every lookup on the loops at once, the blocking ones meanwhile, a thread each. The time-out only
  // has to outlast a loaded machine's answer: the dropped datagrams of the script are what it waits out.
  constexpr int kTimeoutMs = 600;
  std::vector<std::unique_ptr<Resolver>> asyncResolvers;
  Outcomes out;
  out.expected = cases.size();
  for (const Case& c : cases) {
    auto& r = asyncResolvers.emplace_back(resolverFor(c.servers, kTimeoutMs, 2, c.fallback));
    ASSERT_TRUE(r->ResolvesAsync(Context(), 64));
    const std::string name = c.name("a");
    r->ResolveAsync(Context(), name, out.forName(name), {});
  }
  std::vector<std::pair<std::string, DNSResult>> blocking(cases.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      threads.emplace_back([&, i] {
        const std::string name = cases[i].name("b");
        blocking[i] = {name, resolverFor(cases[i].servers, kTimeoutMs, 2, cases[i].fallback)->Resolve(Context(), name)};
      });
    }
  }
  ASSERT_TRUE(out.waitAll(60s));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = cases[i].name("a");
    const DNSResult async = shape(out.byName[name], unicodeLower(name));
    EXPECT_EQ(async, shape(blocking[i].second, unicodeLower(blocking[i].first)))
        << name << ": " << async.Status << " / " << blocking[i].second.Status;
  }
}

TEST(DnsLoops, AnAnswerLongerThanAdvertisedIsReadWholeOnBothPaths) {
  REQUIRE_DNS_FIXTURE();
  // About 3,000 bytes over UDP, the best of 61 exchanges last: a read cut at 1,500 bytes kept a worse one.
  auto async = resolverFor({loopback("SCRIPTED_A_PORT")}, 2000, 1, false);
  ASSERT_TRUE(async->ResolvesAsync(Context(), 1));
  Outcomes out;
  out.expected = 1;
  async->ResolveAsync(Context(), "longudp.loops.test", out.forName("loops"), {});
  const DNSResult blocking =
      resolverFor({loopback("SCRIPTED_A_PORT")}, 2000, 1, false)->Resolve(Context(), "longudp.blocking.test");
  ASSERT_TRUE(out.waitAll(30s));
  for (const DNSResult& r : {out.byName["loops"], blocking}) {
    EXPECT_EQ(r.Status, "ok") << r.Error;
    EXPECT_EQ(r.Primary, "best.long-answer.test");
    EXPECT_EQ(r.AllMX.size(), 61u);
  }
}

TEST(DnsLoops, ManyLookupsShareFewSockets) {
  REQUIRE_DNS_FIXTURE();
  auto r = resolverFor({loopback("UNBOUND_PORT")}, 2000, 1, true);
  ASSERT_TRUE(r->ResolvesAsync(Context(), 64));
  Outcomes out;
  const std::vector<std::string> names = {"MX.test", "addr.test", "missing.test", "nullmx.test"};
  out.expected = names.size() * 50;
  for (int round = 0; round < 50; ++round)
    for (const auto& n : names) r->ResolveAsync(Context(), n, out.forName(n + "#" + std::to_string(round)), {});
  ASSERT_TRUE(out.waitAll(60s));
  for (const auto& [key, res] : out.byName) {
    const std::string name = key.substr(0, key.find('#'));
    EXPECT_EQ(res.Status, r->Resolve(Context(), name).Status) << key;
  }
  // A run's lookups ask every time: a run looks each domain up once, so they skip the cache.
  for (const auto& [key, res] : out.byName) EXPECT_FALSE(res.FromCache) << key;

  // Two sockets for thirty lookups at once: the lookups wait for a socket, none fails for want of one.
  LookupSettings s;
  s.servers = NormalizeServers({loopback("UNBOUND_PORT")});
  s.timeout = 2000ms;
  s.retries = 1;
  s.sockets = 2;
  auto loops = LookupLoops::Start(s, 1);
  ASSERT_TRUE(loops);
  Outcomes few;
  few.expected = 30;
  for (int i = 0; i < 30; ++i) loops->lookup(Context(), "mx.test", few.forName(std::to_string(i)));
  ASSERT_TRUE(few.waitAll(60s));
  for (const auto& [key, res] : few.byName) EXPECT_EQ(res.Status, "ok") << key;
}

TEST(DnsLoops, ACancelEndsLookupsInFlight) {
  REQUIRE_DNS_FIXTURE();
  auto r = resolverFor({loopback("SCRIPTED_A_PORT")}, 20000, 2, false);
  ASSERT_TRUE(r->ResolvesAsync(Context(), 64));
  Context ctx = Context().WithCancel();
  Outcomes out;
  out.expected = 5;
  for (int i = 0; i < 5; ++i)
    r->ResolveAsync(ctx, "silence.c" + std::to_string(i) + ".test", out.forName(std::to_string(i)), {});
  std::this_thread::sleep_for(50ms);
  ctx.Cancel();
  // Well before the 20 s the silent server would take per attempt.
  ASSERT_TRUE(out.waitAll(10s));
  for (const auto& [key, res] : out.byName) EXPECT_FALSE(res.OK) << key;
}

}  // namespace
}  // namespace mx
