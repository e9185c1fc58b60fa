#include "app/model/domain_lookup.h"

#include <gtest/gtest.h>

namespace app {
namespace {

mx::DNSResult result(std::string status, std::vector<std::string> mx, std::vector<std::string> a = {}) {
  mx::DNSResult r;
  r.Status = std::move(status);
  r.OK = r.Status == "ok" || r.Status == "a-fallback";
  r.AllMX = std::move(mx);
  if (!r.AllMX.empty()) r.Primary = r.AllMX.front();
  r.ARecords = std::move(a);
  if (r.Status == "a-fallback") r.Primary = "addr.test";
  return r;
}

mx::ClassifyOptions customRule() {
  mx::Provider p;
  p.ID = mx::textID("c-1");
  p.Name = "Acme";
  p.Category = "hosting";
  p.Enabled = true;
  p.MXPatterns = {{".acme.test", "ends-with"}};
  mx::ClassifyOptions o;
  o.Custom = mx::CompileSignatures(std::vector{p}, {}, "custom");
  return o;
}

std::string textFor(std::string_view input, const mx::DNSResult& dns, std::string_view mode,
                    const mx::ClassifyOptions& rules = {}) {
  return domainTestText(mx::Explain(input, &dns, rules), dns, mode);
}

TEST(DomainTest, LinesOfTheOutput) {
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"bare domain with two MX hosts, no rule",
       textFor(" Mx.Test ", result("ok", {"a.mx.test", "b.mx.test"}), "system"),
       "Domain: mx.test\r\nDNS: ok (direct DNS)\r\nPrimary MX: a.mx.test\r\nAll MX: a.mx.test, b.mx.test\r\n"
       "Provider: Private/Custom Domain\r\nClassification: Private/Custom Domain\r\nCategory: Self-hosted\r\n"
       "Why: No provider rule matched these MX hosts \u2014 this would be classified as a private or custom "
       "domain."},
      {"address with one MX host matched by a custom rule",
       textFor("Someone@one.test", result("ok", {"mx1.acme.test"}), "doh", customRule()),
       "Domain: one.test\r\nEmail: someone@one.test\r\nDNS: ok (DNS-over-HTTPS)\r\nPrimary MX: mx1.acme.test\r\n"
       "Provider: Acme\r\nClassification: Popular/Known Provider\r\nCategory: Hosting\r\n"
       "Why: Custom provider \u201cAcme\u201d matched MX host mx1.acme.test with ends-with pattern "
       "\u201c.acme.test\u201d."},
      {"addresses instead of MX",
       textFor("addr.test", result("a-fallback", {}, {"192.0.2.10", "2001:db8::10"}), "auto"),
       "Domain: addr.test\r\nDNS: a-fallback (auto)\r\nPrimary MX: addr.test\r\nA records: 192.0.2.10, 2001:db8::10\r\n"
       "Provider: Self-hosted / A-record\r\nClassification: Self-hosted / A-record\r\nCategory: Self-hosted\r\n"
       "Why: No provider rule matched (Self-hosted / A-record)."},
      {"time-out: empty category, a Why line", textFor("silence.test", result("timeout", {}), "system"),
       "Domain: silence.test\r\nDNS: timeout (direct DNS)\r\nProvider: Timeout\r\nClassification: Timeout\r\n"
       "Category: \r\nWhy: No provider rule matched (Timeout)."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(DomainTest, InputWithoutDomainNeedsNoLookup) {
  EXPECT_EQ(runDomainLookup("not an address@@", {}, mx::DefaultSettings()), kNotADomain);
}

}  // namespace
}  // namespace app
