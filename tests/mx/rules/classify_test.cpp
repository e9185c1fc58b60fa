/*
 * Compiles small hand-made providers, or the built-in dataset, into rule lists and checks which
 * rule wins for a mail domain or a list of exchanger hosts. CompileSignatures cleans the patterns
 * and puts them into the Domain and MX lists, which matchDomain and matchMX then scan. The match
 * type tests build single rules through sig() instead and expect the one-rule functions and the
 * scans to agree. A match points at its rule inside the scanned list, so that list has to live as
 * long as the match is read.
 */
#include "mx/rules/classify.h"
#include "mx/rules/builtin_providers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace mx {
namespace {

// Enabled stays unset, which counts as on.
Provider provider(ProviderID id, std::vector<Pattern> domains, std::vector<Pattern> mx) {
  return Provider{std::move(id), "P" + id.Text, "mailbox", "#abc", std::nullopt, std::move(domains), std::move(mx), ""};
}

// Skips the clean-up in CompileSignatures, so type and text reach compile() as written, upper case
// and stray full stops included. compile() comes last because the rule is all it gets to work
// from.
Sig sig(std::string_view type, std::string_view signature) {
  Sig s;
  s.ID = numericID(1);
  s.MatchType = std::string(type);
  s.Signature = std::string(signature);
  compile(s);
  return s;
}

std::vector<std::string> names(const std::vector<Sig>& sigs) {
  std::vector<std::string> out;
  for (const auto& s : sigs) out.push_back(s.MatchType + " " + s.Signature);
  return out;
}

TEST(CompileSignatures, SkipsDisabledProviders) {
  Provider off = provider(numericID(1), {{"off.a", ""}}, {});
  off.Enabled = false;
  Provider on = provider(numericID(2), {{"on.a", ""}}, {});
  on.Enabled = true;
  const std::vector<Provider> list{
      off,
      on,
      provider(numericID(3), {{"plain.a", ""}}, {}),   // no "enabled" key: on
      provider(numericID(5), {{"num5.a", ""}}, {}),    // disabled by number
      provider(textID(" 5 "), {{"text5.a", ""}}, {}),  // disabled by its text's value
      provider(ProviderID{}, {{"noid.a", ""}}, {}),    // without an ID: never disabled
      provider(textID("abc"), {{"abc.a", ""}}, {}),    // NaN: never disabled
  };
  // NaN equals nothing, not even itself, so this entry cannot switch off the provider "abc", and
  // 99 belongs to no provider in the list.
  const double disabled[] = {5, std::nan(""), 99};
  const Signatures s = CompileSignatures(list, disabled, "");
  EXPECT_EQ(names(s.Domain), (std::vector<std::string>{"exact on.a", "exact plain.a", "exact noid.a", "exact abc.a"}));
  for (const auto& d : s.Domain) {
    EXPECT_EQ(d.Source, "builtin");
    EXPECT_EQ(d.Category, "mailbox");
    EXPECT_EQ(d.Color, "#abc");
  }
  EXPECT_EQ(CompileSignatures(list, {}, "custom").Domain.front().Source, "custom");
}

// Outer white space goes, even the wide space U+3000, and patterns left empty are dropped. Domain
// patterns keep trailing full stops, so "..." survives; plain MX patterns lose them, so ".."
// vanishes. An MX expression keeps its last full stop, since cutting it from an escaped one would
// leave a lone backslash.
TEST(CompileSignatures, NormalisesPatternTextsAndTypes) {
  const std::vector<Provider> list{provider(numericID(1),
                                            {
                                                {"  A.B.  ", ""},
                                                {"\\D+", "regex"},
                                                {"x.y", "prefix"},
                                                {"Q.R", " SUFFIX "},
                                                {" \u3000 ", ""},
                                                {"...", ""},
                                            },
                                            {
                                                {" MX.A.B.. ", ""},
                                                {" ^MX\\d\\.A\\. ", "regex"},
                                                {"Mx.C", "exact"},
                                                {"..", "contains"},
                                                {"\t", "exact"},
                                            })};
  const Signatures s = CompileSignatures(list, {}, "");
  // A given but unknown type such as "prefix" becomes contains, whereas a pattern without a type
  // becomes exact for domains and contains for MX.
  EXPECT_EQ(names(s.Domain),
            (std::vector<std::string>{"exact a.b.", "regex \\d+", "contains x.y", "ends-with q.r", "exact ..."}));
  EXPECT_EQ(names(s.MX), (std::vector<std::string>{"contains mx.a.b", "regex ^MX\\d\\.A\\.", "exact mx.c"}));
  // \D became \d when the domain expression was lower-cased
  EXPECT_TRUE(DomainMatches("123", s.Domain[1]));
  EXPECT_FALSE(DomainMatches("abc", s.Domain[1]));
  // the MX expression kept its case and still matches any case
  EXPECT_TRUE(HostMatches("mx1.a.example", s.MX[1]));
  // a rule of full stops only matches nothing
  EXPECT_FALSE(DomainMatches("a.b", s.Domain[4]));
  EXPECT_FALSE(DomainMatches(".", s.Domain[4]));
}

// An expression that does not compile, here for its open group, keeps its place in the list with
// reBad set and no re, so the rules after it still get their turn.
TEST(CompileSignatures, BadExpressionNeverMatchesButOthersDo) {
  const std::vector<Provider> list{provider(numericID(1), {{"a(b", "regex"}, {"a.b", ""}}, {{"a(b", "regex"}})};
  const Signatures s = CompileSignatures(list, {}, "");
  ASSERT_EQ(s.Domain.size(), 2u);
  EXPECT_TRUE(s.Domain[0].reBad);
  EXPECT_EQ(s.Domain[0].re, nullptr);
  // The domain equals the pattern's text, so this would hold if a bad expression fell back to
  // plain comparison.
  EXPECT_FALSE(DomainMatches("a(b", s.Domain[0]));
  EXPECT_TRUE(s.MX[0].reBad);
  EXPECT_FALSE(HostMatches("a(b", s.MX[0]));
  const auto m = matchDomain("a.b", s.Domain);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->sig, &s.Domain[1]);
}

TEST(DomainMatches, MatchTypeSemantics) {
  struct Case {
    const char* type;
    const char* signature;
    const char* domain;
    bool want;
  };
  // A trailing full stop opens an exact rule to the right: "a." takes "a" and whatever starts with
  // "a.", such as "a.c.d", but not "ab". An ends-with rule works on whole labels, with or without
  // a leading full stop: "a.b" takes "x.a.b" but not "xa.b". A contains rule ignores label
  // borders, so "a.b" is found in "xa.bc".
  const Case cases[] = {
      {"exact", "a.b", "a.b", true},
      {"exact", "a.b", "A.B.", true},
      {"exact", "a.b", "x.a.b", false},
      {"exact", "A.B", "a.b", true},  // a hand-made rule is lower-cased when matched
      {"exact", "a.", "a", true},
      {"exact", "a.", "a.b", true},
      {"exact", "a.", "a.c.d", true},
      {"exact", "a.", "ab", false},
      {"exact", "Ä.B", "ä.b", true},
      {"contains", "Xä", "axäb", true},
      {"", "a.b", "a.b", true},  // no type: exact
      {"", "a.b", "x.a.b", false},
      {"bogus", "a.b", "a.b", true},  // unknown type: exact
      {"ends-with", "a.b", "a.b", true},
      {"ends-with", "a.b", "x.a.b", true},
      {"ends-with", "a.b", "xa.b", false},
      {"ends-with", ".a.b", "a.b", true},
      {"ends-with", ".a.b", "x.a.b", true},
      {"ends-with", ".a.b", "xa.b", false},
      {"ends-with", "a.b.", "x.a.b", true},
      {"contains", "a.b", "xa.bc", true},
      {"contains", "q", "a.b", false},
      {"contains", "...", "a...b", false},  // only full stops: nothing
      {"exact", "..", "..", false},
      {"exact", "a.b", "", false},
      {"regex", "^a\\.b$", "A.B.", true},  // trailing dots go before the expression runs
      {"regex", "b", "abc", true},         // unanchored
      {"regex", "^b", "abc", false},
  };
  for (const auto& c : cases) {
    const Sig s = sig(c.type, c.signature);
    EXPECT_EQ(DomainMatches(c.domain, s), c.want) << c.type << " " << c.signature << " ~ " << c.domain;
    // The scan over a list passes rules over by their byte pairs; it must never hide a match.
    EXPECT_EQ(matchDomain(c.domain, std::span(&s, 1)).has_value(), c.want) << c.signature << " ~ " << c.domain;
  }
}

TEST(HostMatches, MatchTypeSemantics) {
  struct Case {
    const char* type;
    const char* signature;
    const char* host;
    bool want;
  };
  // Unlike for domains, a rule without a known type means contains. A leading full stop is dropped
  // for exact, so ".a.b" takes "a.b", but it counts for contains: ".a.b" is in "x.a.b.c" and not
  // in "a.b".
  const Case cases[] = {
      {"exact", "mx1.a.b", "MX1.A.B.", true},
      {"exact", "mx1.a.b.", "mx1.a.b", true},
      {"exact", ".a.b..", "a.b", true},
      {"contains", "MX.Ä", "x.mx.Ä.y", true},
      {"exact", ".a.b", "a.b", true},
      {"exact", ".a.b", "x.a.b", false},
      {"exact", "a.b", "x.a.b", false},
      {"ends-with", "a.b", "a.b", true},
      {"ends-with", "a.b", "x.a.b", true},
      {"ends-with", "a.b", "xa.b", false},
      {"ends-with", ".a.b", "A.B.", true},
      {"ends-with", ".a.b", "xa.b", false},
      {"contains", ".a.b", "x.a.b.c", true},
      {"contains", ".a.b", "a.b", false},
      {"", ".a.b", "x.a.b", true},  // no type: contains
      {"bogus", "a", "xay", true},  // unknown type: contains
      {"contains", "..", "a..b", false},
      {"exact", "...", "", false},
      {"contains", "a", "", false},
      {"regex", "^MX\\d+\\.A\\.B$", "mx12.a.b.", true},
      {"regex", "a\\.b", "mx.a.b.c", true},
  };
  for (const auto& c : cases) {
    const Sig s = sig(c.type, c.signature);
    EXPECT_EQ(HostMatches(c.host, s), c.want) << c.type << " " << c.signature << " ~ " << c.host;
    // No rule in the table matches "0.test", so the scan has to go past a failed host to reach the
    // one under test.
    const std::vector<std::string> hosts{"0.test", c.host};
    EXPECT_EQ(matchMX(hosts, std::span(&s, 1), false).has_value(), c.want) << c.signature << " ~ " << c.host;
  }
}

TEST(MatchDomain, FirstRuleInListOrder) {
  const std::vector<Sig> sigs{sig("exact", "x.y"), sig("ends-with", "a.b"), sig("exact", "mail.a.b")};
  const auto m = matchDomain("Mail.A.B.", sigs);
  ASSERT_TRUE(m.has_value());
  // sigs[2] names the domain in full, yet sigs[1] also matches and stands earlier: position
  // decides, not how exact a rule is.
  EXPECT_EQ(m->sig, &sigs[1]);
  EXPECT_EQ(m->ruleType, "domain");
  EXPECT_EQ(m->domain, "mail.a.b.");  // lower-cased, trailing dots kept
  EXPECT_EQ(m->host, "");
  EXPECT_FALSE(matchDomain("", sigs).has_value());
  EXPECT_FALSE(matchDomain("c.d", sigs).has_value());
}

// Without the flag, the smallest provider number wins over list order and host order. Provider 12
// matches hosts[0] and provider 3 matches hosts[1] and hosts[2], so 3 wins in both list orders and
// reports hosts[1], its first.
TEST(MatchMX, BuiltinWinnerIsSmallestProviderThenEarlierRule) {
  const std::vector<std::string> hosts{"MX.IONOS.DE.", "mx1.secureserver.net", "mx2.secureserver.net"};
  for (const bool twelveFirst : {true, false}) {
    std::vector<Provider> list{provider(numericID(12), {}, {{".ionos.de", ""}}),
                               provider(numericID(3), {}, {{".secureserver.net", ""}})};
    if (!twelveFirst) std::swap(list[0], list[1]);
    const Signatures s = CompileSignatures(list, {}, "");
    const auto m = matchMX(hosts, s.MX, false);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->sig->ID.Text, "3");
    EXPECT_EQ(m->host, "mx1.secureserver.net");
    EXPECT_EQ(m->ruleType, "mx");
    EXPECT_EQ(m->domain, "");
  }

  // Two rules of one provider: the earlier rule wins and reports its first matching host.
  const std::vector<Provider> same{provider(numericID(3), {}, {{"mx2.", "ends-with"}, {".secureserver.net", ""}})};
  const Signatures s = CompileSignatures(same, {}, "");
  const std::vector<std::string> h{"mx1.secureserver.net", "mx2.secureserver.net"};
  const auto m = matchMX(h, s.MX, false);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->sig, &s.MX[1]);  // "mx2." (ends-with) matches no host; the contains rule wins
  EXPECT_EQ(m->host, "mx1.secureserver.net");

  // As a contains rule "mx2" takes h[1], and it beats the later rule although that one matches
  // h[0]: rule order counts before host order.
  const std::vector<Provider> two{provider(numericID(3), {}, {{"mx2", ""}, {".secureserver.net", ""}})};
  const Signatures s2 = CompileSignatures(two, {}, "");
  const auto m2 = matchMX(h, s2.MX, false);
  ASSERT_TRUE(m2.has_value());
  EXPECT_EQ(m2->sig, &s2.MX[0]);
  EXPECT_EQ(m2->host, "mx2.secureserver.net");

  EXPECT_FALSE(matchMX({}, s.MX, false).has_value());
  const std::vector<std::string> other{"mx.other.example"};
  EXPECT_FALSE(matchMX(other, s.MX, false).has_value());
}

TEST(MatchMX, IdsThatAreNoFiniteNumberTieWithEverything) {
  // Every rule matches the one host; the winner follows a stable insertion sort over the rule order.
  struct Case {
    std::vector<ProviderID> ids;
    std::string winner;
  };
  // A rule moves left past a larger finite number and stops at an ID that is NaN or infinite. With
  // abc, 5, 3 the 5 stays, then 3 passes 5 and stops behind abc, which wins. Ties are not
  // transitive (5 ties with abc and abc with 3, yet 3 is below 5), so std::stable_sort, which
  // needs a strict weak ordering, would have no defined result.
  const Case cases[] = {
      {{numericID(5), textID("abc"), numericID(3)}, "5"},  // 3 cannot pass the NaN just ahead of it
      {{textID("abc"), numericID(5), numericID(3)}, "abc"},
      {{numericID(5), numericID(3), textID("abc")}, "3"},
      {{textID("9"), numericID(4)}, "4"},  // a text ID orders by its value
      {{ProviderID{}, numericID(1)}, ""},
      {{textID("inf"), numericID(1)}, "inf"},
  };
  for (const auto& c : cases) {
    std::vector<Provider> list;
    for (const auto& id : c.ids) list.push_back(provider(id, {}, {{"mx.a.b", ""}}));
    const Signatures s = CompileSignatures(list, {}, "");
    const std::vector<std::string> hosts{"mx.a.b"};
    const auto m = matchMX(hosts, s.MX, false);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->sig->ID.Text, c.winner);
  }
}

// With the flag set, list order decides: c-2 stands first and wins through hosts[1], although c-1
// matches hosts[0].
TEST(MatchMX, FirstFlagTakesTheFirstRuleThatMatchesAnyHost) {
  const std::vector<Provider> list{provider(textID("c-2"), {}, {{"backup.a.b", "exact"}}),
                                   provider(textID("c-1"), {}, {{"primary.a.b", "exact"}})};
  const Signatures s = CompileSignatures(list, {}, "custom");
  const std::vector<std::string> hosts{"primary.a.b", "backup.a.b"};
  const auto m = matchMX(hosts, s.MX, true);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->sig->ID.Text, "c-2");
  EXPECT_EQ(m->host, "backup.a.b");
  EXPECT_EQ(m->sig->Source, "custom");
}

TEST(BuiltinRules, ClassifyRealDomainsAndExchangers) {
  const Signatures s = CompileSignatures(BuiltinDataset(), {}, "");
  struct Case {
    std::vector<std::string> hosts;  // empty: a domain test
    const char* domain;
    const char* id;  // "" when nothing matches
  };
  const Case cases[] = {
      {{}, "Hotmail.com", "1"},
      {{}, "yandex.ru", "9"},
      {{}, "cox.net", "6"},
      {{}, "example.com", ""},
      {{"example-com.mail.protection.outlook.com."}, nullptr, "1"},
      {{"mx00.ionos.de", "mx01.ionos.de"}, nullptr, "12"},
      {{"smtp.secureserver.net", "mx00.ionos.de"}, nullptr, "3"},
      {{"mx.yandex.net"}, nullptr, "9"},
      {{"mx1.emailsrvr.com"}, nullptr, "4"},
      {{"smtpin.rzone.de"}, nullptr, "10"},
      {{"mail.example.com"}, nullptr, ""},
  };
  for (const auto& c : cases) {
    // domain is null in the exchanger cases, so hosts has to pick the branch before domain is
    // read.
    const auto m = c.hosts.empty() ? matchDomain(c.domain, s.Domain) : matchMX(c.hosts, s.MX, false);
    EXPECT_EQ(m ? m->sig->ID.Text : "", c.id) << (c.domain ? c.domain : c.hosts.front());
  }
  const double off[] = {1};
  // The rules are a temporary here, so just has_value() is read: a kept match would point into a
  // list that is gone.
  EXPECT_FALSE(matchDomain("hotmail.com", CompileSignatures(BuiltinDataset(), off, "").Domain).has_value());
}

TEST(Matching, SharedRulesGiveTheSameAnswersOnManyThreads) {
  std::vector<Provider> list = BuiltinDataset();
  list.push_back(provider(numericID(20), {{"^[a-z]+\\d\\.example$", "regex"}}, {{"^MX\\d+\\.", "regex"}}));
  const Signatures s = CompileSignatures(list, {}, "");
  const std::vector<std::string> domains{"hotmail.com", "abc1.example", "none.example", "ya.ru"};
  const std::vector<std::string> hosts{"mx7.mail.example", "mx.yandex.net", "smtpin.rzone.de"};
  auto answers = [&] {
    std::string out;
    for (const auto& d : domains) {
      const auto m = matchDomain(d, s.Domain);
      out += (m ? m->sig->ID.Text : "-") + ",";
    }
    // Each round drops a host from the front. At i = 0 provider 20 matches mx7 but loses to 9; at
    // i = 2 the one host left belongs to 10.
    for (size_t i = 0; i < hosts.size(); ++i) {
      const auto m = matchMX(std::span(hosts).subspan(i), s.MX, false);
      out += (m ? m->sig->ID.Text + "@" + m->host : "-") + ",";
    }
    return out;
  };
  const std::string want = answers();
  EXPECT_EQ(want, "1,20,-,9,9@mx.yandex.net,9@mx.yandex.net,10@smtpin.rzone.de,");
  std::vector<std::string> got(8);
  {
    // jthread joins when destroyed, so the end of this block waits for the threads before got is
    // compared.
    std::vector<std::jthread> threads;
    for (auto& g : got)
      threads.emplace_back([&] {
        // Threads share the const rules without a lock, so matching must not write to them. g is
        // itself a reference, so capturing it binds to the string in got, not to the loop
        // variable.
        for (int i = 0; i < 200; ++i) g = answers();
      });
  }
  for (const auto& g : got) EXPECT_EQ(g, want);
}

// A leading full stop carries meaning in contains rules, so the front is left alone.
TEST(TrimDots, RemovesOnlyTrailingFullStops) {
  EXPECT_EQ(trimDots("a.b..."), "a.b");
  EXPECT_EQ(trimDots(".a"), ".a");
  EXPECT_EQ(trimDots("..."), "");
  EXPECT_EQ(trimDots(""), "");
}

}  // namespace
}  // namespace mx
