/*
 * Checks how a domain and the result of its MX lookup become a classification record, and how that
 * record becomes the sentence shown to the user. Lookup results are built by hand, while rules()
 * compiles one small set of custom and built-in providers that most tests share. The tests hand
 * both to ClassifyDomain, or to Explain for text as a user types it, mostly in tables of cases run
 * through one loop. Labels and sentences are compared as exact text, so a change of wording has to
 * be repeated here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mx/rules/classify.h"
#include "support/dns_results.h"

namespace mx {

// GoogleTest finds this through argument-dependent lookup when a comparison of two records fails.
// It therefore has to stay in the namespace of Class and outside the anonymous namespace below,
// which that lookup does not search. MatchReason is worked out from the record, so the printout
// shows the sentence beside the fields it comes from.
void PrintTo(const Class& c, std::ostream* os) {
  *os << "{Domain=" << c.Domain << " PrimaryMX=" << c.PrimaryMX << " AllMXJoined=" << c.AllMXJoined
      << " Provider=" << c.Provider << " Classification=" << c.Classification << " Category=" << c.Category
      << " Color=" << c.Color << " ProviderID=" << c.ProviderID << " MatchSource=" << c.MatchSource
      << " MatchRuleType=" << c.MatchRuleType << " MatchPattern=" << c.MatchPattern << " MatchType=" << c.MatchType
      << " MatchedHost=" << c.MatchedHost << " MatchReason=" << MatchReason(c) << " Error=" << c.Error
      << " FromCache=" << c.FromCache << " Status=" << c.Status << "}";
}

namespace {

// The sentences shown to the user use typographic quotes and an em dash; spelled as bytes here so the
// check does not depend on how this file is encoded.
#define LQ "\xE2\x80\x9C"
// These are macros so that they join with the literals next to them at compile time. Keeping them
// as separate literals also matters: a hex escape takes in every hex digit that follows, so the
// opening quote written directly before Acme would swallow the A and the c.
#define RQ "\xE2\x80\x9D"
#define EM_DASH "\xE2\x80\x94"

// Fills Provider by position, so the order of values has to follow the order in which Provider
// takes them. The colour stays empty here; a provider that needs one gets it afterwards.
Provider provider(ProviderID id, std::string name, std::string category, std::vector<Pattern> domains,
                  std::vector<Pattern> mx) {
  return Provider{std::move(id), std::move(name),    std::move(category), "",
                  std::nullopt,  std::move(domains), std::move(mx),       ""};
}

// Custom rules overlap the built-in ones on purpose: acme.example is named by both, and the relay
// providers are listed with the larger number first so that list order and number order disagree.
ClassifyOptions rules() {
  // The domain rule and the two MX rules lead to the same provider, so a test has to look at
  // MatchRuleType to see which kind matched. The expression has capitals although hosts are
  // matched in lower case: mx1.acme.net still matches it.
  Provider acme = provider(textID("c-acme"), "Acme Mail", "hosting", {{"acme.example", ""}},
                           {{"acme-hosting.example", "ends-with"}, {"^MX\\d\\.Acme", "regex"}});
  // Only this provider has a colour, which lets MatchedRecordInFull check both a copied colour and
  // an empty one.
  acme.Color = "#123456";
  const std::vector<Provider> custom{
      acme,
      provider(textID("9"), "Nine Relay", "forwarding", {}, {{"relay9.example", "ends-with"}}),
      provider(textID("1"), "One Relay", "forwarding", {}, {{"relay1.example", "ends-with"}}),
  };
  // The numbers 12 and 3 tell numeric order from text order: as text "12" sorts before "3" and
  // IONOS would win, as numbers GoDaddy does.
  const std::vector<Provider> builtin{
      provider(numericID(12), "IONOS", "hosting", {}, {{".ionos.de", ""}}),
      provider(numericID(1), "Microsoft", "mailbox", {{"outlook.com", ""}, {"acme.example", ""}},
               {{".protection.outlook.com", ""}}),
      provider(numericID(3), "GoDaddy", "hosting", {}, {{".secureserver.net", ""}}),
  };
  return ClassifyOptions{CompileSignatures(custom, {}, "custom"), CompileSignatures(builtin, {}, "")};
}

// A lookup that found no MX host but did find an address record. Primary holds the domain itself
// while AllMX stays empty, so the record shows a PrimaryMX but no joined list. OK is true here as
// well, so the label has to come from the status.
DNSResult aFallback(std::string domain) {
  DNSResult r;
  r.OK = true;
  r.Status = "a-fallback";
  r.Primary = std::move(domain);
  r.ARecords = {"192.0.2.10"};
  r.Source = "system";
  return r;
}

// Turns an absent result into the null pointer that stands for "no lookup was made". The pointer
// leads into the caller's optional, so the optional must be a named object that outlives the call
// using it.
const DNSResult* ptr(const std::optional<DNSResult>& r) {
  return r ? &*r : nullptr;
}

// Covers what only a matching rule fills in, including the sentence derived from it. Category is
// left out on purpose, since an unmatched domain can still be "self-hosted".
void expectNoMatchFields(const Class& c) {
  EXPECT_EQ(c.Color, "");
  EXPECT_EQ(c.ProviderID, "");
  EXPECT_EQ(c.MatchSource, "");
  EXPECT_EQ(c.MatchRuleType, "");
  EXPECT_EQ(c.MatchPattern, "");
  EXPECT_EQ(c.MatchType, "");
  EXPECT_EQ(c.MatchedHost, "");
  EXPECT_EQ(MatchReason(c), "");
}

// Neither nobody.example nor its hosts meet a rule in rules(), so the label comes from the lookup
// alone and Provider repeats it. Statuses are compared exactly: "timeout" gives "Timeout", but
// "Timeout" falls through to "DNS Error". That label needs a message, so an empty error text is
// replaced by "DNS lookup failed", while a text such as "cancelled" is kept.
TEST(ClassifyDomain, UnmatchedDomainIsLabelledByItsLookup) {
  struct Case {
    const char* name;
    std::optional<DNSResult> dns;
    const char* label;
    const char* category;
    const char* error;
  };
  // Two results that contradict themselves: one is OK but has no hosts, the other has a host but
  // is not OK. Both must end as "DNS Error", which shows that "Private/Custom Domain" needs the
  // flag and at least one host together.
  DNSResult okNoHosts = testing::answeredMX({"x"});
  okNoHosts.AllMX.clear();
  okNoHosts.Primary.clear();
  DNSResult hostsNotOK = testing::answeredMX({"mx.nobody.example"});
  hostsNotOK.OK = false;
  const Case cases[] = {
      {"ok with hosts", testing::answeredMX({"mx1.nobody.example"}), "Private/Custom Domain", "self-hosted", ""},
      {"a-fallback", aFallback("nobody.example"), "Self-hosted / A-record", "self-hosted", ""},
      {"nxdomain", failedResult("nxdomain", "NXDOMAIN"), "NXDOMAIN", "", "NXDOMAIN"},
      {"no-mx", failedResult("no-mx", "ENODATA"), "No MX", "", "ENODATA"},
      {"null-mx", failedResult("null-mx", "null MX"), "Null MX", "", "null MX"},
      {"timeout", failedResult("timeout", "DoH timeout"), "Timeout", "", "DoH timeout"},
      {"error keeps its text", failedResult("error", "cancelled"), "DNS Error", "", "cancelled"},
      {"error without text", failedResult("error", ""), "DNS Error", "", "DNS lookup failed"},
      {"empty status", failedResult("", ""), "DNS Error", "", "DNS lookup failed"},
      {"status in other letter case", failedResult("Timeout", "DNS timeout"), "DNS Error", "", "DNS timeout"},
      {"unknown status", failedResult("servfail", ""), "DNS Error", "", "DNS lookup failed"},
      {"ok without hosts", okNoHosts, "DNS Error", "", "DNS lookup failed"},
      {"hosts on a failed result", hostsNotOK, "DNS Error", "", "DNS lookup failed"},
      {"no result", std::nullopt, "DNS Error", "", "DNS lookup failed"},
  };
  const ClassifyOptions opts = rules();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassRef got = ClassifyDomain("nobody.example", ptr(c.dns), opts);
    // Stops the test here on a null record, since the checks below dereference it.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Domain, "nobody.example");
    EXPECT_EQ(got->Classification, c.label);
    EXPECT_EQ(got->Provider, c.label);
    EXPECT_EQ(got->Category, c.category);
    EXPECT_EQ(got->Error, c.error);
    // The status is passed on as it came, even one that no label knows, such as "servfail".
    EXPECT_EQ(got->Status, c.dns ? c.dns->Status : "");
    EXPECT_EQ(got->PrimaryMX, c.dns ? c.dns->Primary : "");
    std::string joined;
    // The conditional yields a vector by value, a copy or an empty one, and the range-for keeps
    // that temporary alive until the loop ends.
    for (const std::string& host : c.dns ? c.dns->AllMX : std::vector<std::string>{})
      joined += (joined.empty() ? "" : "; ") + host;
    EXPECT_EQ(got->AllMXJoined, joined);
    expectNoMatchFields(*got);
  }
}

// Matching works on a lower-cased name, but the record must show the caller's spelling, with
// capitals and trailing full stop. The third host belongs to another domain and is still listed,
// in lookup order.
TEST(ClassifyDomain, CopiesTheLookupAndKeepsTheDomainAsGiven) {
  DNSResult r = testing::answeredMX({"mx1.nobody.example", "mx2.nobody.example", "backup.other.example"});
  r.FromCache = true;
  const ClassRef c = ClassifyDomain("NoBody.Example.", &r, rules());
  EXPECT_EQ(c->Domain, "NoBody.Example.");
  EXPECT_EQ(c->PrimaryMX, "mx1.nobody.example");
  EXPECT_EQ(c->AllMXJoined, "mx1.nobody.example; mx2.nobody.example; backup.other.example");
  EXPECT_TRUE(c->FromCache);
  EXPECT_EQ(c->Status, "ok");
  EXPECT_EQ(c->Error, "");
}

// The order is custom domain rules, built-in domain rules, custom MX rules, built-in MX rules.
// Each case but the last offers at least two rules that could match, so the provider name tells
// which one was taken first. A domain match leaves MatchedHost empty.
TEST(ClassifyDomain, RuleOrder) {
  struct Case {
    const char* name;
    const char* domain;
    std::optional<DNSResult> dns;
    const char* provider;
    const char* ruleType;
    const char* matchedHost;
  };
  // In the custom-over-built-in MX case the host that fits GoDaddy comes first and the one that
  // fits Acme second. Acme still wins, so all hosts are tried against the custom rules before any
  // built-in MX rule counts.
  const Case cases[] = {
      // custom domain rule before the built-in rule naming the same domain, and before any MX rule
      {"custom domain over built-in domain", "acme.example", testing::answeredMX({"mx1.secureserver.net"}), "Acme Mail",
       "domain", ""},
      // every domain rule before every MX rule, custom or not
      {"built-in domain over custom MX", "outlook.com", testing::answeredMX({"mx.relay9.example"}), "Microsoft",
       "domain", ""},
      {"custom MX over built-in MX", "shop.example",
       testing::answeredMX({"mx1.secureserver.net", "mail.acme-hosting.example"}), "Acme Mail", "mx",
       "mail.acme-hosting.example"},
      // custom MX rules: the first in list order wins, not the smallest identifier
      {"first custom MX rule", "shop.example", testing::answeredMX({"mx.relay1.example", "mx.relay9.example"}),
       "Nine Relay", "mx", "mx.relay9.example"},
      // built-in MX rules: the smallest identifier wins, whatever the list and host order
      {"best built-in MX rule", "shop.example", testing::answeredMX({"mx00.ionos.de", "mx1.secureserver.net"}),
       "GoDaddy", "mx", "mx1.secureserver.net"},
      // MX rules are not consulted for hosts of a failed lookup
      {"hosts of a failed lookup", "shop.example",
       [] {
         // This host would give GoDaddy if it were looked at, as in the case above; only the flag
         // and the status differ.
         DNSResult r = testing::answeredMX({"mx1.secureserver.net"});
         r.OK = false;
         r.Status = "error";
         return r;
       }(),
       "DNS Error", "", ""},
  };
  const ClassifyOptions opts = rules();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassRef got = ClassifyDomain(c.domain, ptr(c.dns), opts);
    EXPECT_EQ(got->Provider, c.provider);
    EXPECT_EQ(got->MatchRuleType, c.ruleType);
    EXPECT_EQ(got->MatchedHost, c.matchedHost);
  }
}

// A domain rule needs nothing but the name, so a failed lookup does not hide the provider. Status
// and Error are still copied from the lookup beside the match.
TEST(ClassifyDomain, DomainRuleWinsOverAFailedLookup) {
  const ClassifyOptions opts = rules();
  const DNSResult nx = failedResult("nxdomain", "NXDOMAIN");
  const ClassRef c = ClassifyDomain("Outlook.com", &nx, opts);
  EXPECT_EQ(c->Classification, "Popular/Known Provider");
  EXPECT_EQ(c->Provider, "Microsoft");
  EXPECT_EQ(c->Category, "mailbox");
  EXPECT_EQ(c->Status, "nxdomain");  // the failure still shows
  EXPECT_EQ(c->Error, "NXDOMAIN");

  // Without any lookup the error stays empty: only the "DNS Error" label needs a message.
  const ClassRef none = ClassifyDomain("outlook.com", nullptr, opts);
  EXPECT_EQ(none->Classification, "Popular/Known Provider");
  EXPECT_EQ(none->Error, "");
  EXPECT_EQ(none->Status, "");
}

// Whole records are compared, so each field not assigned below is expected to keep its default. A
// field that ClassifyDomain starts to fill will fail here even if no other test looks at it.
TEST(ClassifyDomain, MatchedRecordInFull) {
  const ClassifyOptions opts = rules();

  Class customDomain;
  customDomain.Domain = "ACME.example";
  customDomain.Provider = "Acme Mail";
  customDomain.Classification = "Popular/Known Provider";
  customDomain.Category = "hosting";
  customDomain.Color = "#123456";
  customDomain.ProviderID = "c-acme";
  customDomain.MatchSource = "custom";
  customDomain.MatchRuleType = "domain";
  customDomain.MatchPattern = "acme.example";
  customDomain.MatchType = "exact";
  const ClassRef gotDomain = ClassifyDomain("ACME.example", nullptr, opts);
  EXPECT_EQ(*gotDomain, customDomain);
  EXPECT_EQ(MatchReason(*gotDomain), "Custom provider " LQ "Acme Mail" RQ
                                     " matched the domain acme.example with exact pattern " LQ "acme.example" RQ ".");

  // Capitals and the trailing full stop show where the host is normalised: PrimaryMX and
  // AllMXJoined keep the answer's spelling, while MatchedHost is lower-cased and loses the full
  // stop. Both hosts fit the rule, and the first is the one reported.
  const DNSResult r = testing::answeredMX({"MX1.SecureServer.NET.", "mx2.secureserver.net"});
  Class builtinMX;
  builtinMX.Domain = "shop.example";
  builtinMX.PrimaryMX = "MX1.SecureServer.NET.";
  builtinMX.AllMXJoined = "MX1.SecureServer.NET.; mx2.secureserver.net";
  builtinMX.Provider = "GoDaddy";
  builtinMX.Classification = "Popular/Known Provider";
  builtinMX.Category = "hosting";
  builtinMX.ProviderID = "3";
  builtinMX.MatchSource = "builtin";
  builtinMX.MatchRuleType = "mx";
  builtinMX.MatchPattern = ".secureserver.net";
  builtinMX.MatchType = "contains";
  builtinMX.MatchedHost = "mx1.secureserver.net";
  builtinMX.Status = "ok";
  const ClassRef gotMX = ClassifyDomain("shop.example", &r, opts);
  EXPECT_EQ(*gotMX, builtinMX);
  EXPECT_EQ(MatchReason(*gotMX),
            "Built-in provider " LQ "GoDaddy" RQ " matched MX host mx1.secureserver.net with contains pattern " LQ
            ".secureserver.net" RQ ".");
}

TEST(ClassifyDomain, RuleWithoutTypeOrIdentifier) {
  // Rules made by hand rather than compiled may lack both; the record falls back to each list's default.
  Sig domainRule;
  domainRule.Name = "Bare";
  domainRule.Source = "custom";
  domainRule.Signature = "bare.example";
  Sig mxRule;
  mxRule.Name = "Hosted";
  mxRule.Source = "builtin";
  mxRule.Signature = "host.example";
  ClassifyOptions opts;
  // The rules go straight into the sets without CompileSignatures, one in each list, so that both
  // defaults show: "exact" for a domain rule and "contains" for an MX rule. A missing identifier
  // must not keep a rule from matching.
  opts.Custom.Domain = {domainRule};
  opts.Builtin.MX = {mxRule};

  const ClassRef d = ClassifyDomain("bare.example", nullptr, opts);
  EXPECT_EQ(d->ProviderID, "");
  EXPECT_EQ(d->MatchType, "exact");
  EXPECT_EQ(MatchReason(*d), "Custom provider " LQ "Bare" RQ " matched the domain bare.example with exact pattern " LQ
                             "bare.example" RQ ".");

  const DNSResult r = testing::answeredMX({"mx.host.example"});
  const ClassRef m = ClassifyDomain("other.example", &r, opts);
  EXPECT_EQ(m->ProviderID, "");
  EXPECT_EQ(m->MatchType, "contains");
  EXPECT_EQ(MatchReason(*m), "Built-in provider " LQ "Hosted" RQ
                             " matched MX host mx.host.example with contains pattern " LQ "host.example" RQ ".");
}

TEST(ClassifyDomain, ReasonSentences) {
  struct Case {
    const char* domain;
    std::vector<std::string> hosts;
    const char* want;
  };
  const Case cases[] = {
      // the domain as matched: lower-cased, trailing full stop kept
      {"Outlook.COM.",
       {},
       "Built-in provider " LQ "Microsoft" RQ " matched the domain outlook.com. with exact pattern " LQ "outlook.com" RQ
       "."},
      {"shop.example",
       {"MAIL.Acme-Hosting.example."},
       "Custom provider " LQ "Acme Mail" RQ " matched MX host mail.acme-hosting.example with ends-with pattern " LQ
       "acme-hosting.example" RQ "."},
      // an MX expression is shown with its letter case
      {"shop.example",
       {"mx1.acme.net"},
       "Custom provider " LQ "Acme Mail" RQ " matched MX host mx1.acme.net with regex pattern " LQ "^MX\\d\\.Acme" RQ
       "."},
  };
  const ClassifyOptions opts = rules();
  for (const auto& c : cases) {
    // An empty host list stands for no lookup at all, not for an answer without hosts. The result
    // gets a name because ptr(r) points into it during the call below.
    const std::optional<DNSResult> r = c.hosts.empty() ? std::nullopt : std::optional(testing::answeredMX(c.hosts));
    EXPECT_EQ(MatchReason(*ClassifyDomain(c.domain, ptr(r), opts)), c.want) << c.domain;
  }
}

TEST(Explain, TypedInput) {
  struct Case {
    const char* input;
    bool ok;
    const char* domain;
    const char* email;
  };
  // The no-break space is a literal of its own because the E of Example is a hex digit and would
  // otherwise be read as part of the escape.
  const Case cases[] = {
      {" \t\xE3\x80\x80\n", false, "", ""},  // white space only, U+3000 included
      {"  not a domain ", false, "not a domain", ""},
      {"john@", false, "john@", ""},
      {"\xC2\xA0"
       "Example.COM\r\n",
       true, "example.com", ""},
      {" John.Doe@Example.com\t", true, "example.com", "john.doe@example.com"},
  };
  const ClassifyOptions opts = rules();
  const DNSResult r = testing::answeredMX({"mx1.nobody.example"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Explanation ex = Explain(c.input, &r, opts);
    EXPECT_EQ(ex.OK, c.ok);
    EXPECT_EQ(ex.Domain, c.domain);
    EXPECT_EQ(ex.Email, c.email);
    // The lookup is handed back even when the input is rejected and nothing is classified.
    EXPECT_EQ(ex.DNS, r);
    if (c.ok) {
      EXPECT_EQ(ex.Error, "");
      ASSERT_NE(ex.Class, nullptr);
      // Explain classifies the cleaned-up domain, so the record holds example.com here, whereas a
      // direct call to ClassifyDomain keeps the spelling it was given.
      EXPECT_EQ(ex.Class->Domain, c.domain);
    } else {
      EXPECT_EQ(ex.Error, "Enter a domain or an email address.");
      EXPECT_EQ(ex.Class, nullptr);
      EXPECT_EQ(ex.Reason, "");
    }
  }
}

// A match gives the same sentence as MatchReason. Without a match, MX hosts that no rule knows get
// a sentence of their own, and the other outcomes here put their label in brackets, for instance
// "(Timeout)". An absent lookup is explained as "DNS Error", yet DNS stays empty.
TEST(Explain, ReasonForEveryOutcome) {
  struct Case {
    const char* input;
    std::optional<DNSResult> dns;
    const char* want;
  };
  const Case cases[] = {
      {"acme.example", std::nullopt,
       "Custom provider " LQ "Acme Mail" RQ " matched the domain acme.example with exact pattern " LQ "acme.example" RQ
       "."},
      {"nobody.example", testing::answeredMX({"mx1.nobody.example"}),
       "No provider rule matched these MX hosts " EM_DASH " this would be classified as a private or custom domain."},
      {"nobody.example", aFallback("nobody.example"), "No provider rule matched (Self-hosted / A-record)."},
      {"someone@nobody.example", failedResult("timeout", "DNS timeout"), "No provider rule matched (Timeout)."},
      {"nobody.example", failedResult("nxdomain", "NXDOMAIN"), "No provider rule matched (NXDOMAIN)."},
      {"nobody.example", std::nullopt, "No provider rule matched (DNS Error)."},
  };
  const ClassifyOptions opts = rules();
  for (const auto& c : cases) {
    const Explanation ex = Explain(c.input, ptr(c.dns), opts);
    ASSERT_TRUE(ex.OK) << c.input;
    EXPECT_EQ(ex.Reason, c.want) << c.input;
    EXPECT_EQ(ex.DNS, c.dns) << c.input;
  }
}

// Order and number are both fixed here. The first eight labels also come out of ClassifyDomain in
// the cases above; "Invalid Email" comes from none of them, so this is the only check on its
// spelling.
TEST(ClassificationLabels, AllNineInFilterOrder) {
  const std::vector<std::string_view> want{"Popular/Known Provider",
                                           "Private/Custom Domain",
                                           "Self-hosted / A-record",
                                           "NXDOMAIN",
                                           "No MX",
                                           "Null MX",
                                           "Timeout",
                                           "DNS Error",
                                           "Invalid Email"};
  const auto got = classificationLabels();
  EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), want);
}

}  // namespace
}  // namespace mx
