// A run whose lookups go to the resolver's event loops, against the loopback server: pausing stops taking
// domains, resuming finishes them all once, a cancel ends the lookups in flight.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../dns/dns_fixture.h"
#include "mx/dns/resolver.h"
#include "mx/run/run.h"

namespace mx {
namespace {

using namespace std::chrono_literals;

// Addresses over many domains the server does not know (NXDOMAIN at once), and some it does.
std::vector<std::string> manyDomains(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("u" + std::to_string(i) + "@d" + std::to_string(i) + ".loops.test");
  for (const char* known : {"a@mx.test", "b@addr.test", "c@nullmx.test", "d@mx.test"}) out.emplace_back(known);
  return out;
}

std::shared_ptr<Run> runOnLoops(std::vector<std::string> emails, std::string_view server) {
  auto resolver = std::make_shared<Resolver>(ResolverConfig{"system", {std::string(server)}, 2000, 1, true});
  resolver->dohEndpoints = {"https://127.0.0.1:" + test::fixtureValue("CLOSED_PORT") + "/dns-query"};
  RunInput in;
  in.Emails = std::move(emails);
  in.Dedupe = true;
  in.Workers = 50;
  in.Resolver = resolver;
  return NewRun(std::move(in));
}

TEST(DnsRunLoops, PauseHoldsTheDomainsAndResumeFinishesEachOnce) {
  REQUIRE_DNS_FIXTURE();
  auto run = runOnLoops(manyDomains(3000), test::loopback("UNBOUND_PORT"));
  run->Start();
  while (run->DomainsDone < 100 && !run->WaitFor(1ms)) {
  }
  run->Pause();
  std::this_thread::sleep_for(300ms);  // the lookups in flight end and take no new domain
  const auto held = run->DomainsDone.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run->DomainsDone.load(), held);
  EXPECT_LT(held, 3003);
  run->Resume();
  run->Wait();
  EXPECT_EQ(run->WorkerTasks(), 50);
  const RowSnapshot rows = run->Rows();
  std::map<std::string, ClassRef> byEmail;
  for (const Row& r : rows.rows()) byEmail.emplace(r.Email, r.C);
  ASSERT_EQ(rows.rows().size(), 3004u);
  EXPECT_EQ(byEmail.size(), 3004u) << "every address once";
  EXPECT_EQ(byEmail.at("b@addr.test")->Classification, std::string_view(kLabelSelfHosted));
  EXPECT_EQ(byEmail.at("a@mx.test")->PrimaryMX, "alpha.example.test");
  EXPECT_EQ(byEmail.at("d@mx.test").get(), byEmail.at("a@mx.test").get()) << "one lookup per domain";
  EXPECT_EQ(byEmail.at("u7@d7.loops.test")->Classification, std::string_view(kLabelNXDomain));
}

TEST(DnsRunLoops, ACancelEndsTheLookupsInFlight) {
  REQUIRE_DNS_FIXTURE();
  // The scripted server never answers "silence" names: every lookup waits out its 2 s attempts.
  std::vector<std::string> emails;
  for (int i = 0; i < 200; ++i) emails.push_back("x@silence.s" + std::to_string(i) + ".test");
  auto run = runOnLoops(std::move(emails), test::loopback("SCRIPTED_A_PORT"));
  run->Start();
  std::this_thread::sleep_for(200ms);
  run->Cancel();
  // Far sooner than the 200 domains' attempts (4 s each, 50 at a time) would take.
  ASSERT_TRUE(run->WaitFor(10s));
  EXPECT_TRUE(run->Cancelled());
  EXPECT_EQ(run->RowCount(), 0u);
}

// The resolver's blocking path behind the interface: the run gives each worker a thread, and no lookup
// is ever parked or asks a later server before the earlier one's window has ended.
struct BlockingOnly : DomainResolver {
  std::shared_ptr<Resolver> resolver;
  DNSResult Resolve(const Context& ctx, std::string_view domain) override { return resolver->Resolve(ctx, domain); }
};

// The rows with the run's own label of the names taken out, so that two runs over fresh names compare.
std::multiset<std::string> rowShapes(const Run& run, const std::string& tag) {
  std::multiset<std::string> out;
  for (const Row& r : run.Rows().rows()) {
    const Class& c = classOf(r);
    std::string line =
        r.Email + "|" + c.PrimaryMX + "|" + c.AllMXJoined + "|" + c.Classification + "|" + c.Error + "|" + c.Status;
    for (auto at = line.find(tag); at != std::string::npos; at = line.find(tag)) line.replace(at, tag.size(), "RUN");
    out.insert(std::move(line));
  }
  return out;
}

TEST(DnsRunLoops, ParkedLookupsGiveTheRowsOfUnparkedOnes) {
  REQUIRE_DNS_FIXTURE();
  // Lossy scripts (the n-th query of a name at a server gets the n-th letter: d dropped, e empty, r a
  // record, n NXDOMAIN), servers that never answer, and server a answering late while b answers at once.
  const std::vector<std::string> shapes = {
      "edd.r.%.lossy.test", "dd.r.%.lossy.test",  "ddr.r.%.lossy.test", "dn.r.%.lossy.test",
      "e.dr.%.lossy.test",  "e.ddd.%.lossy.test", "ddd.r.%.lossy.test", "silence.%.test",
      "servfail.%.test",    "nx.%.test",          "tc.%.test",          "lateok.%.test",
      "latenx.%.test",      "latefail.%.test",    "lateok.x%.test",     "silence.x%.test"};
  static const auto nonce = std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000'007;
  auto emails = [&](const std::string& tag) {
    std::vector<std::string> out;
    for (const std::string& shape : shapes) {
      std::string name = shape;
      name.replace(name.find('%'), 1, tag);
      out.push_back("u@" + name);
    }
    return out;
  };
  auto resolver = [] {
    const std::vector<std::string> servers = {test::loopback("SCRIPTED_A_PORT"), test::loopback("SCRIPTED_B_PORT")};
    // Time-outs a loaded machine outlasts; the late answers (300 ms) come within them but after a query
    // parks its lookup (100 ms).
    auto r = std::make_shared<Resolver>(ResolverConfig{"system", servers, 800, 2, true});
    r->dohEndpoints = {"https://127.0.0.1:" + test::fixtureValue("CLOSED_PORT") + "/dns-query"};
    r->parkFloor = 100ms;
    r->parkUnmeasured = 100ms;
    return r;
  };
  const std::string parkedTag = "p" + std::to_string(nonce), blockingTag = "b" + std::to_string(nonce);

  RunInput parkedIn;
  parkedIn.Emails = emails(parkedTag);
  parkedIn.Workers = 2;  // fewer than the domains that go unanswered: they have to give their places up
  parkedIn.Resolver = resolver();
  auto parked = NewRun(std::move(parkedIn));
  auto unparkedResolver = std::make_shared<BlockingOnly>();
  unparkedResolver->resolver = resolver();
  RunInput unparkedIn;
  unparkedIn.Emails = emails(blockingTag);
  unparkedIn.Workers = static_cast<int>(shapes.size());
  unparkedIn.Resolver = unparkedResolver;
  auto unparked = NewRun(std::move(unparkedIn));
  parked->Start();
  unparked->Start();
  parked->Wait();
  unparked->Wait();

  EXPECT_GT(parked->LookupsParked, 0);
  EXPECT_EQ(unparked->LookupsParked, 0);
  ASSERT_EQ(parked->RowCount(), shapes.size());
  EXPECT_EQ(rowShapes(*parked, parkedTag), rowShapes(*unparked, blockingTag));
}

}  // namespace
}  // namespace mx
