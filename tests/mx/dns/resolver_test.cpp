/*
 * Checks how a domain becomes a DNSResult: over the system's DNS servers or over DNS-over-HTTPS
 * (DoH), with retries, address fallback, cache and mode probing. The first half replaces the
 * resolver's network calls by lambdas, so each attempt's answer is scripted and can be counted.
 * The second half talks to the loopback servers of the fixture and is skipped without it. In both,
 * a resolver is adjusted through its public members first and asked afterwards. As a resolver
 * remembers its results and the mode it probed, tests mostly take a new one for each scenario.
 */
#include "mx/dns/resolver.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dns_fixture.h"
#include "platform/https.h"

namespace mx {
namespace {

using namespace std::chrono_literals;
using test::loopback;

// A successful answer holding just these MX records; the other fields keep their defaults.
parsedAnswer mxAnswer(std::vector<mxRec> recs) {
  parsedAnswer a;
  a.mx = std::move(recs);
  return a;
}

// A resolver whose network paths are all seams: nothing leaves the process.
std::unique_ptr<Resolver> offline(ResolverConfig cfg) {
  // sysMX is not set here: a test whose lookup takes the system path installs its own before the
  // first call.
  auto r = std::make_unique<Resolver>(std::move(cfg));
  r->dohEndpoints = {"https://first.invalid/", "https://second.invalid/"};
  // A successful DoH document without records, so a fallback that gets this far finds no address.
  r->dohGet = [](const Context&, std::string_view, std::string_view, std::string_view) -> Result<dohJSON> {
    return dohJSON{"0", {}};
  };
  r->sysIP = [](const Context&, std::string_view, std::uint16_t) -> WireResult<parsedAnswer> { return parsedAnswer{}; };
  return r;
}

TEST(SortMX, LowerCasesDropsNullTargetsAndOrders) {
  auto sorted =
      sortMX({{20, "MX2.Example.Test."}, {10, "b.test.."}, {10, "A.test"}, {5, "."}, {5, ""}, {10, "b.test"}});
  // Ordered by preference, then by host. Both trailing dots of "b.test.." go, which makes it equal
  // to "b.test", and the duplicate is kept. Targets that are empty once the dots are gone are
  // dropped.
  EXPECT_EQ(sorted, (std::vector<MXPair>{{10, "a.test"}, {10, "b.test"}, {10, "b.test"}, {20, "mx2.example.test"}}));
}

TEST(ResolverConfig, DefaultsAndNormalisation) {
  // A timeout of 0 and a retry count of -1 both mean unset and give the defaults.
  Resolver empty(ResolverConfig{"", {}, 0, -1, false});
  EXPECT_EQ(empty.config().Mode, "auto");
  EXPECT_EQ(empty.serverList(), (std::vector<std::string>{"1.1.1.1:53", "8.8.8.8:53"}));
  EXPECT_EQ(empty.attemptTimeout(), 4000ms);
  EXPECT_EQ(empty.retryCount(), 2);
  // A host name is no server address, so both entries are dropped and the emptied list falls back
  // to the default servers. Unlike -1, a retry count of 0 is a real value and stays.
  Resolver invalid(ResolverConfig{"system", {"dns.example", ""}, 250, 0, false});
  EXPECT_EQ(invalid.serverList(), (std::vector<std::string>{"1.1.1.1:53", "8.8.8.8:53"}));
  EXPECT_EQ(invalid.retryCount(), 0);
  EXPECT_EQ(invalid.attemptTimeout(), 250ms);
}

TEST(ResolverSystem, OutcomesOfTheMXQuery) {
  struct Case {
    const char* what;
    std::vector<WireResult<parsedAnswer>> answers;  // one per attempt
    int retries;
    bool fallback;
    std::vector<std::string> ips;
    // Compared as a whole, so Source and FromCache count too.
    DNSResult want;
    int attempts;
  };
  dnsError timeout{"ETIMEOUT", "DNS timeout"};
  dnsError refused{"ECONNREFUSED", "connection refused"};
  // A success names the first host as primary and "system" as its source.
  auto ok = [](std::vector<std::string> mx) {
    DNSResult r{true, "ok", mx.front(), mx, {}, "", false, "system"};
    return r;
  };
  // A failure leaves the source empty, unlike a success.
  auto bad = [](const char* status, const char* error) {
    return DNSResult{false, status, "", {}, {}, error, false, ""};
  };
  const std::vector<Case> cases = {
      {"sorted hosts",
       {mxAnswer({{20, "B.Test."}, {10, "Z.test"}, {10, "a.test."}})},
       2,
       false,
       {},
       ok({"a.test", "z.test", "b.test"}),
       1},
      {"only null MX, even with fallback", {mxAnswer({{0, ""}})}, 2, true, {"192.0.2.1"}, bad("null-mx", "null MX"), 1},
      {"NXDOMAIN at once",
       {std::unexpected(dnsError{"ENOTFOUND", "NXDOMAIN"})},
       2,
       false,
       {},
       bad("nxdomain", "NXDOMAIN"),
       1},
      {"empty answer asked on every attempt",
       {mxAnswer({}), mxAnswer({}), mxAnswer({})},
       2,
       false,
       {},
       bad("no-mx", "ENODATA"),
       3},
      {"empty then records", {mxAnswer({}), mxAnswer({{1, "late.test"}})}, 2, false, {}, ok({"late.test"}), 2},
      {"an empty answer outweighs later failures",
       {std::unexpected(timeout), mxAnswer({}), std::unexpected(timeout)},
       2,
       false,
       {},
       bad("no-mx", "ENODATA"),
       3},
      {"empty, then SERVFAIL",
       {mxAnswer({}), std::unexpected(dnsError{"ESERVFAIL", "query ESERVFAIL x"})},
       1,
       true,
       {"192.0.2.9"},
       DNSResult{true, "a-fallback", "mixed.case", {}, {"192.0.2.9"}, "", false, "system"},
       2},
      {"timeouts",
       {std::unexpected(timeout), std::unexpected(timeout), std::unexpected(timeout)},
       2,
       false,
       {},
       bad("timeout", "DNS timeout"),
       3},
      {"one attempt without retries", {std::unexpected(timeout)}, 0, false, {}, bad("timeout", "DNS timeout"), 1},
      {"other failures",
       {std::unexpected(timeout), std::unexpected(refused)},
       1,
       false,
       {},
       bad("error", "connection refused"),
       2},
      {"fallback to addresses",
       {mxAnswer({})},
       0,
       true,
       {"198.18.0.1", "192.0.2.5", "2001:db8::5"},
       DNSResult{true, "a-fallback", "mixed.case", {}, {"192.0.2.5", "2001:db8::5"}, "", false, "system"},
       1},
      {"benchmark addresses only", {mxAnswer({})}, 0, true, {"198.18.0.1", "198.19.1.1"}, bad("no-mx", "ENODATA"), 1},
      {"fallback off", {mxAnswer({})}, 0, false, {"192.0.2.5"}, bad("no-mx", "ENODATA"), 1},
  };
  for (const auto& c : cases) {
    auto r = offline(ResolverConfig{"system", {"127.0.0.1"}, 100, c.retries, c.fallback});
    int calls = 0;
    // One scripted answer per attempt; at() throws if the resolver asks more often than the case
    // provides for, which fails the test.
    r->sysMX = [&](const Context&, std::string_view) { return c.answers.at(static_cast<std::size_t>(calls++)); };
    r->sysIP = [&](const Context&, std::string_view, std::uint16_t qtype) -> WireResult<parsedAnswer> {
      parsedAnswer a;
      // Hands out IPv6 text, told by its colon, for AAAA queries and the rest for A, as a server
      // would. Without the split each address would turn up twice.
      for (const auto& ip : c.ips)
        if ((ip.find(':') != std::string::npos) == (qtype == kTypeAAAA)) a.ips.push_back(ip);
      return a;
    };
    // The name goes in with mixed case, and the fallback cases expect it lower-cased as primary.
    EXPECT_EQ(r->Resolve(Context(), "Mixed.Case"), c.want) << c.what;
    // A right result is not enough: an extra or missing attempt shows up only here.
    EXPECT_EQ(calls, c.attempts) << c.what;
  }
}

TEST(ResolverCache, HitsIgnoreCaseAndCancelledResultsAreNotStored) {
  auto r = offline(ResolverConfig{"system", {}, 100, 0, false});
  std::atomic<int> calls{0};
  r->sysMX = [&](const Context&, std::string_view) -> WireResult<parsedAnswer> {
    ++calls;
    return mxAnswer({{1, "mx.test"}});
  };
  DNSResult first = r->Resolve(Context(), "Example.TEST");
  EXPECT_FALSE(first.FromCache);
  DNSResult second = r->Resolve(Context(), "example.test");
  EXPECT_TRUE(second.FromCache);
  // The flag is the one permitted difference between a stored result and the first one, so it is
  // cleared before comparing.
  second.FromCache = false;
  EXPECT_EQ(second, first);
  EXPECT_EQ(calls.load(), 1);

  Context cancelled;
  // Cancelled before the lookup starts. The scripted sysMX ignores its context and would deliver a
  // record, so the error comes from the resolver itself.
  cancelled.Cancel();
  DNSResult c = r->Resolve(cancelled, "other.test");
  EXPECT_EQ(c.Status, "error");
  EXPECT_EQ(c.Error, "cancelled");
  // If the cancelled result were stored, every later run would get "cancelled" for a domain that
  // was never really looked up.
  EXPECT_FALSE(r->Resolve(Context(), "other.test").FromCache) << "a cancelled result is not cached";
}

TEST(ResolverMode, ProbesOnceAndOnlyInAuto) {
  // The empty and the unknown mode behave like "auto".
  for (std::string mode : {"auto", "", "Weird"}) {
    auto r = offline(ResolverConfig{mode, {}, 100, 0, false});
    std::atomic<int> probes{0};
    r->sysMX = [&](const Context&, std::string_view name) -> WireResult<parsedAnswer> {
      EXPECT_EQ(name, "gmail.com");
      ++probes;
      // Keeps the probe running while the other threads call Mode, so they meet a probe in
      // progress and not just its stored outcome.
      std::this_thread::sleep_for(20ms);
      return mxAnswer({{5, "alt1.gmail-smtp-in.l.google.com."}});
    };
    std::vector<std::thread> callers;
    std::vector<std::string> seen(4);
    // Each thread writes its own element of a vector that no longer grows, so no lock is needed;
    // the joins come before the reading.
    for (std::size_t i = 0; i < seen.size(); ++i) callers.emplace_back([&, i] { seen[i] = r->Mode(Context()); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(probes.load(), 1) << mode;
    EXPECT_EQ(seen, std::vector<std::string>(4, "system")) << mode;
  }
  for (std::string mode : {"system", "doh"}) {
    auto r = offline(ResolverConfig{mode, {}, 100, 0, false});
    r->sysMX = [](const Context&, std::string_view) -> WireResult<parsedAnswer> {
      // An explicitly chosen mode must not cost a query.
      ADD_FAILURE() << "probed";
      return parsedAnswer{};
    };
    EXPECT_EQ(r->Mode(Context()), mode);
  }
  auto notGoogle = offline(ResolverConfig{"auto", {}, 100, 0, false});
  notGoogle->sysMX = [](const Context&, std::string_view) -> WireResult<parsedAnswer> {
    return mxAnswer({{5, "mx.elsewhere.test"}});
  };
  // The probe did get an answer, but its host is not one of Google's, so the system's DNS is not
  // used and the mode becomes DoH.
  EXPECT_EQ(notGoogle->Mode(Context()), "doh");
}

TEST(DohDocument, DecodingAndJudging) {
  // Types and data may be numbers, strings, nested values, null or absent, and each becomes text.
  auto doc = decodeDoHJSON(R"({"Status": 0, "TC": false, "Answer": [
      {"name": "x", "type": 15, "data": "10 mx.test."}, {"type": 1.50, "data": 12.50},
      {"type": 16, "data": [1, 2.0, {"b": true}]}, {"type": 16, "data": null}, {"type": 16}]})");
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->Status, "0");
  // Records of foreign types or without data are kept; the decoder does not select.
  ASSERT_EQ(doc->Answer.size(), 5u);
  EXPECT_EQ(doc->Answer[0].Type, "15");
  EXPECT_EQ(doc->Answer[1].Type, "1.50");
  EXPECT_EQ(doc->Answer[1].Data, "12.50") << "numbers keep their literal text";
  // A nested value is written out again as compact JSON, where 2.0 turns into 2, unlike a number
  // that is itself the data.
  EXPECT_EQ(doc->Answer[2].Data, R"([1,2,{"b":true}])");
  EXPECT_EQ(doc->Answer[3].Data, "");
  EXPECT_EQ(doc->Answer[4].Data, "");

  // Refused are text that is not JSON, a status that is neither number nor string, and an answer
  // that is not a list.
  EXPECT_FALSE(decodeDoHJSON("<html>"));
  EXPECT_FALSE(decodeDoHJSON(R"({"Status": true})"));
  EXPECT_FALSE(decodeDoHJSON(R"({"Status": 0, "Answer": {}})"));
  EXPECT_EQ(decodeDoHJSON(R"({"Status": "3"})")->Status, "3");

  struct Case {
    const char* status;
    const char* outcome;
    const char* message;
  };
  const Case cases[] = {{"", "error", "rcode undefined"},
                        {"0", "ok", ""},
                        {"3", "nxdomain", ""},
                        {"2", "servfail", ""},
                        {"5", "error", "rcode 5"},
                        {"5.0", "error", "rcode 5.0"}};
  for (const auto& c : cases) {
    // The document has no records, yet status 0 is judged "ok": this step looks at the status
    // alone, and an empty answer is dealt with later.
    auto o = dohOnce(dohJSON{c.status, {}});
    EXPECT_EQ(o.outcome, c.outcome) << c.status;
    EXPECT_EQ(o.message, c.message) << c.status;
  }
}

TEST(DohDocument, NumbersWithAFractionOrExponentAreTheNumbersTheyDenote) {
  // The status is compared by value, so 3.0 is 3 whether written as a number or a string. 1e400
  // has no finite double and must end as an error, not match a known code.
  const std::pair<const char*, const char*> judged[] = {
      {R"({"Status": 3.0})", "nxdomain"},   {R"({"Status": 2e0})", "servfail"}, {R"({"Status": 0.0E+1})", "ok"},
      {R"({"Status": "3.0"})", "nxdomain"}, {R"({"Status": 1e400})", "error"},  // too large for a double
  };
  for (const auto& [body, outcome] : judged) {
    auto doc = decodeDoHJSON(body);
    ASSERT_TRUE(doc) << body << ": " << doc.error().message;
    EXPECT_EQ(dohOnce(*doc).outcome, outcome) << body;
  }
  // The message quotes the status as the server wrote it.
  EXPECT_EQ(dohOnce(*decodeDoHJSON(R"({"Status": 1e400})")).message, "rcode 1e400");

  // A record of type 1.5e1 is an MX record, even when its data does not read like "preference host".
  auto r = offline(ResolverConfig{"doh", {}, 100, 0, false});
  // Type 1.5e1 is 15 and counts as MX; type 1e400 matches no type, so its host must be missing
  // from the result.
  r->dohGet = [](const Context&, std::string_view, std::string_view, std::string_view) {
    return decodeDoHJSON(R"({"Status": 0.0, "Answer": [{"type": 1.5e1, "data": "mx.test."},
                                                        {"type": 1e400, "data": "other.test."}]})");
  };
  DNSResult mx = r->Resolve(Context(), "x.test");
  EXPECT_EQ(mx.Status, "ok") << mx.Error;
  EXPECT_EQ(mx.AllMX, std::vector<std::string>{"mx.test"});
}

TEST(DohDocument, MXData) {
  // Two fields of which the first is a number are preference and host, whatever whitespace
  // separates them. Anything else is taken whole as the host with preference 0. The trailing dot
  // stays, since sortMX removes it.
  EXPECT_EQ(parseDoHMX(" 10\tmx.test. "), (MXPair{10, "mx.test."}));
  EXPECT_EQ(parseDoHMX("mail.test."), (MXPair{0, "mail.test."}));
  EXPECT_EQ(parseDoHMX("10 a b"), (MXPair{0, "10 a b"}));
  EXPECT_EQ(parseDoHMX("x10 a"), (MXPair{0, "x10 a"}));
}

// --- against the loopback servers -----------------------------------------------------------------

// The Windows HTTPS client trusts only the system store, which a throwaway CA cannot join under Wine.
#define REQUIRE_TEST_CA_CLIENT()                                                                       \
  do {                                                                                                 \
    if (test::underWine()) GTEST_SKIP() << "DoH against the local test CA is exercised natively only"; \
  } while (0)

// Callers that expect failures keep the default of no retries, so one attempt of at most 2 s
// decides on the system path.
std::unique_ptr<Resolver> loopbackResolver(const std::string& mode, bool fallback, int retries = 0) {
  auto r = std::make_unique<Resolver>(ResolverConfig{mode, {loopback("UNBOUND_PORT")}, 2000, retries, fallback});
  std::string base = "https://127.0.0.1:" + test::fixtureValue("DOH_PORT");
  // Two endpoints on one server, told apart by path, let a test make the first fail and the second
  // answer.
  r->dohEndpoints = {base + "/first/dns-query", base + "/second/resolve"};
  // The mode probe then asks the local zone and not the public domain. It has to be set before the
  // first call that probes.
  r->probeDomain = "probe.test";
  // The fixture's certificates come from its own CA, which the client would not accept otherwise.
  r->client = platform::HTTPSClient::WithCA(test::fixtureValue("DOH_CA"));
  return r;
}

TEST(DnsResolver, SystemModeAgainstARealServer) {
  REQUIRE_DNS_FIXTURE();
  auto r = loopbackResolver("auto", true);
  EXPECT_EQ(r->Mode(Context()), "system") << "the probe domain's hosts contain google";
  DNSResult mx = r->Resolve(Context(), "MX.test");
  EXPECT_EQ(mx.Status, "ok");
  // The preference decides before the name: mx2 stands ahead of mx1, which sorting by name alone
  // would reverse.
  EXPECT_EQ(mx.AllMX, (std::vector<std::string>{"alpha.example.test", "beta.example.test", "mx2.example.test",
                                                "mx1.example.test"}));
  EXPECT_EQ(mx.Primary, "alpha.example.test");
  EXPECT_EQ(mx.Source, "system");

  EXPECT_EQ(r->Resolve(Context(), "nullmx.test").Status, "null-mx");
  EXPECT_EQ(r->Resolve(Context(), "missing.test").Status, "nxdomain");
  DNSResult addr = r->Resolve(Context(), "Addr.test");
  // The name has addresses but no MX records; A and AAAA results are joined, IPv4 first.
  EXPECT_EQ(addr.Status, "a-fallback");
  EXPECT_EQ(addr.Primary, "addr.test");
  EXPECT_EQ(addr.ARecords, (std::vector<std::string>{"192.0.2.10", "2001:db8::10"}));
  EXPECT_EQ(r->Resolve(Context(), "bench.test").Status, "no-mx") << "only 198.18.0.0/15 addresses";
  EXPECT_EQ(r->Resolve(Context(), "big.test").AllMX.size(), 80u);

  // A new resolver is needed, because the first one has already settled its mode.
  auto noProbe = loopbackResolver("auto", false);
  noProbe->probeDomain = "noprobe.test";
  EXPECT_EQ(noProbe->Mode(Context()), "doh");
}

// Names of the scripted server's ".lossy.test" zone: the letters say what each MX and A query of the
// name gets in turn (d dropped, e empty, r a record, n NXDOMAIN); the nonce keeps reruns apart.
std::string lossyName(std::string_view mx, std::string_view a) {
  // Fixed for the whole process, so equal letters give an equal name, and the script would carry
  // on where the earlier lookup left it. Every case therefore needs its own combination of
  // letters.
  static const std::string nonce =
      "n" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000'007);
  return std::string(mx) + "." + std::string(a) + "." + nonce + ".lossy.test";
}

TEST(DnsResolver, LostDatagramsDoNotOverrideADefiniteAnswer) {
  REQUIRE_DNS_FIXTURE();
  auto resolver = [](bool fallback) {
    // Two retries make three attempts of 300 ms, one for each letter of a script such as "edd".
    auto r = std::make_unique<Resolver>(ResolverConfig{"system", {loopback("SCRIPTED_A_PORT")}, 300, 2, fallback});
    // Nothing listens on this port, so DoH cannot supply an address and hide what the DNS path
    // did.
    r->dohEndpoints = {"https://127.0.0.1:" + test::fixtureValue("CLOSED_PORT") + "/dns-query"};
    return r;
  };
  struct Case {
    std::string name;
    bool fallback;
    const char* status;
    std::vector<std::string> addresses;
  };
  // With "edd" and "ded" one empty answer outweighs two lost datagrams, wherever it comes. With
  // "dd" nothing definite ever arrives, hence the timeout. In "edn" the NXDOMAIN of the third
  // attempt replaces the earlier empty answer.
  const Case cases[] = {
      {lossyName("edd", "r"), false, "no-mx", {}},
      {lossyName("ded", "r"), false, "no-mx", {}},
      {lossyName("dd", "r"), false, "timeout", {}},
      {lossyName("ddr", "r"), false, "ok", {}},
      {lossyName("edn", "r"), false, "nxdomain", {}},
      // The address lookups have the MX lookup's attempts: one lost datagram is asked again.
      {lossyName("e", "dr"), true, "a-fallback", {"192.0.2.77"}},
      {lossyName("e", "ddr"), true, "a-fallback", {"192.0.2.77"}},
      {lossyName("e", "ddd"), true, "no-mx", {}},
      {lossyName("e", "e"), true, "no-mx", {}},
  };
  for (const auto& c : cases) {
    // A fresh resolver for each case, so neither its cache nor its settings carry over.
    DNSResult res = resolver(c.fallback)->Resolve(Context(), c.name);
    EXPECT_EQ(res.Status, c.status) << c.name;
    EXPECT_EQ(res.ARecords, c.addresses) << c.name;
  }
}

TEST(DnsDoh, AnswersFromARealHTTPSServer) {
  REQUIRE_DNS_FIXTURE();
  REQUIRE_TEST_CA_CLIENT();
  auto r = loopbackResolver("doh", true, 2);
  DNSResult mx = r->Resolve(Context(), "mx.doh.test");
  EXPECT_EQ(mx.Status, "ok") << mx.Error;
  EXPECT_EQ(mx.AllMX, (std::vector<std::string>{"1.5", "mx1.example.test", "mx2.example.test"}));
  EXPECT_EQ(mx.Source, "doh");

  struct Case {
    const char* name;
    const char* status;
    const char* error;
  };
  // An empty answer reads "no MX records" here, where the system path says "ENODATA". Statuses
  // outside the known codes appear in the error in the server's own spelling, and an HTTP failure
  // gives its code.
  const Case cases[] = {
      {"nx.doh.test", "nxdomain", "NXDOMAIN"},
      {"servfailfirst.doh.test", "ok", ""},
      {"nostatus.doh.test", "error", "rcode undefined"},
      {"weird.doh.test", "error", "rcode 5.0"},
      {"http503.doh.test", "error", "DoH HTTP 503"},
      {"empty.doh.test", "no-mx", "no MX records"},
      {"nullmx.doh.test", "null-mx", "null MX"},
      {"nopref.doh.test", "ok", ""},
      {"othertype.doh.test", "ok", ""},
  };
  for (const auto& c : cases) {
    DNSResult res = r->Resolve(Context(), c.name);
    EXPECT_EQ(res.Status, c.status) << c.name;
    EXPECT_EQ(res.Error, c.error) << c.name;
  }
  // Data without a preference still yields a host.
  EXPECT_EQ(r->Resolve(Context(), "nopref.doh.test").AllMX, (std::vector<std::string>{"mail.nopref.test"}));
  EXPECT_EQ(r->Resolve(Context(), "othertype.doh.test").AllMX, (std::vector<std::string>{"mx.other.test"}));

  // Over the size limit the document is cut and fails to decode.
  auto huge = r->fetchDoH(Context(), r->dohEndpoints[0], "huge.doh.test", "MX", 5s);
  ASSERT_FALSE(huge);
  EXPECT_FALSE(r->fetchDoH(Context(), r->dohEndpoints[0], "garbage.doh.test", "MX", 5s));

  // The request carries the name and type as query parameters and the Accept header.
  auto echo = r->fetchDoH(Context(), r->dohEndpoints[0], "echo.doh.test", "AAAA", 5s);
  ASSERT_TRUE(echo) << echo.error().message;
  // The server puts the name and type it received into the data, which shows what was really sent.
  EXPECT_EQ(echo->Answer.at(0).Data, "echo.doh.test AAAA");

  // The data comes back unfiltered, with the target name among the addresses, so whoever uses dohA
  // has to pick out the addresses.
  EXPECT_EQ(r->dohA(Context(), "addr.doh.test", 5s),
            (std::vector<std::string>{"target.addr.test.", "192.0.2.7", "2001:db8::7"}));
  // The first endpoint fails; the second gives the address for both types.
  EXPECT_EQ(r->dohA(Context(), "addrsecond.doh.test", 5s), (std::vector<std::string>{"192.0.2.8", "192.0.2.8"}));
}

TEST(DnsDoh, AnUntrustedCertificateIsRefused) {
  REQUIRE_DNS_FIXTURE();
  auto r = loopbackResolver("doh", false);
  // Points at a CA file that does not exist, so the server's certificate has nothing to vouch for
  // it. The Wine skip is not needed, as the refusal is expected there as well.
  r->client = platform::HTTPSClient::WithCA(test::fixtureValue("DOH_CA") + ".missing");
  auto res = r->fetchDoH(Context(), r->dohEndpoints[0], "mx.doh.test", "MX", 5s);
  ASSERT_FALSE(res);
  // A refused certificate must stay distinguishable from a time-out or a cancel, which give
  // kAbortError.
  EXPECT_NE(res.error().message, kAbortError);
}

TEST(DnsDoh, LimitAndCancellationAbort) {
  REQUIRE_DNS_FIXTURE();
  REQUIRE_TEST_CA_CLIENT();
  auto r = loopbackResolver("doh", false, 0);
  // The limit of 200 ms belongs to this one request and applies in place of the resolver's 2 s.
  auto limited = r->fetchDoH(Context(), r->dohEndpoints[0], "slow.doh.test", "MX", 200ms);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message, kAbortError);

  Context ctx;
  auto started = std::chrono::steady_clock::now();
  // The thread takes a copy of the context; cancelling it reaches the lookup because copies share
  // the cancel state.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  DNSResult res = r->Resolve(ctx, "slow.doh.test");
  // Joined before the checks, since destroying a thread that was not joined ends the program.
  canceller.join();
  // A cancel during a DoH request is reported as a timeout, whereas a context cancelled beforehand
  // gives "error" with "cancelled".
  EXPECT_EQ(res.Status, "timeout");
  EXPECT_EQ(res.Error, "DoH timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "the request waited for the server";
}

}  // namespace
}  // namespace mx
