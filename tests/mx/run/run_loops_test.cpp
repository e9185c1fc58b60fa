// A run whose lookups go to the resolver's event loops, against the loopback server: pausing stops taking
// domains, resuming finishes them all once, a cancel ends the lookups in flight.

#include <chrono>
#include <map>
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

}  // namespace
}  // namespace mx
