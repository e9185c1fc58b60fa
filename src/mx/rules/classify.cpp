#include "mx/rules/classify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <re2/re2.h>

#include "mx/input/normalize.h"
#include "mx/text/jsstr.h"

namespace mx {

// ---- Signature compilation and matching ----

namespace {

bool lowerCaseASCII(std::string_view s) {
  return std::ranges::none_of(s, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= 'A' && b <= 'Z');
  });
}

// s lower-cased, without a copy when it is lower-case ASCII already (the usual case for hosts).
std::string_view lowered(std::string_view s, std::string& buf) {
  if (lowerCaseASCII(s)) return s;
  buf = unicodeLower(s);
  return buf;
}

// A rule's pattern lower-cased: a compiled rule's is already, so it is not looked through again for
// every domain and host it is matched against.
std::string_view patternLowered(const Sig& sig, std::string& buf) {
  return sig.lowerCase ? std::string_view(sig.Signature) : lowered(sig.Signature, buf);
}

// Each adjacent byte pair of s hashed to one of 64 bits. A text that contains another has every pair of
// it, so a rule with a pair the subject lacks cannot match it; one word per rule and subject replaces
// most of the scan's text comparisons.
uint64_t bytePairs(std::string_view s) {
  uint64_t bits = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const uint32_t pair =
        static_cast<uint32_t>(static_cast<unsigned char>(s[i - 1])) << 8 | static_cast<unsigned char>(s[i]);
    bits |= uint64_t{1} << ((pair * 0x9E3779B1u) >> 26);
  }
  return bits;
}

// A domain or host as the rules see it: lower-cased, without trailing full stops, and its byte pairs.
// REQUIRES: the text it was made from outlives it.
class subject {
 public:
  explicit subject(std::string_view s) : source_(s), owned_(!lowerCaseASCII(s)) {
    if (owned_) lower_ = unicodeLower(s);
    pairs_ = bytePairs(text());
  }

  std::string_view full() const { return owned_ ? std::string_view(lower_) : source_; }  // lower-cased only
  std::string_view text() const { return trimDots(full()); }
  bool mayMatch(const Sig& sig) const { return (sig.pairs & ~pairs_) == 0; }

 private:
  std::string_view source_;
  bool owned_;
  std::string lower_;
  uint64_t pairs_ = 0;
};

bool regexFinds(const Sig& sig, std::string_view text) {
  return sig.re != nullptr && !sig.reBad && RE2::PartialMatch(text, *sig.re);
}

// "ends-with": .a.b and a.b both match a.b and x.a.b, neither matches xa.b.
bool endsWithRule(std::string_view d, std::string_view t) {
  if (t.front() == '.') return d.ends_with(t) || d == t.substr(1);
  return d == t || (d.size() > t.size() && d.ends_with(t) && d[d.size() - t.size() - 1] == '.');
}

// REQUIRES: d is lower-cased and has no trailing full stop.
bool domainMatchesLowered(std::string_view d, const Sig& sig) {
  const std::string_view type = sig.MatchType.empty() ? kMatchExact : std::string_view(sig.MatchType);
  if (type == kMatchRegex) return regexFinds(sig, d);
  std::string buf;
  const std::string_view s = patternLowered(sig, buf);
  const std::string_view t = trimDots(s);
  if (d.empty() || t.empty()) return false;
  if (type == kMatchContains) return d.find(t) != std::string_view::npos;
  if (type == kMatchEndsWith) return endsWithRule(d, t);
  // "exact" and unknown types; a rule ending in a full stop ("a.") names every domain below it.
  return d == t || (s.back() == '.' && d.starts_with(s));
}

// REQUIRES: h is lower-cased and has no trailing full stop.
bool hostMatchesLowered(std::string_view h, const Sig& sig) {
  const std::string_view type = sig.MatchType.empty() ? kMatchContains : std::string_view(sig.MatchType);
  if (type == kMatchRegex) return regexFinds(sig, h);
  std::string buf;
  const std::string_view s = trimDots(patternLowered(sig, buf));
  if (h.empty() || s.empty()) return false;
  if (type == kMatchExact) return h == s || (s.front() == '.' && h == s.substr(1));
  if (type == kMatchEndsWith) return endsWithRule(h, s);
  return h.find(s) != std::string_view::npos;  // "contains" and unknown types
}

Sig sigFor(const Provider& p, std::string_view source) {
  Sig s;
  s.ID = p.ID;
  s.Name = p.Name;
  s.Category = p.Category;
  s.Color = p.Color;
  if (p.ID.Set) s.IDText = p.ID.Text;
  s.Source = source.empty() ? kSourceBuiltin : source;
  return s;
}

// Orders MX matches: only two finite, different provider numbers are ordered; everything else ties.
bool goesBefore(const match& a, const match& b) {
  const double x = a.sig->ID.Number();
  const double y = b.sig->ID.Number();
  return std::isfinite(x) && std::isfinite(y) && x < y;
}

}  // namespace

std::string_view trimDots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

void compile(Sig& sig) {
  sig.lowerCase = lowerCaseASCII(sig.Signature);
  sig.pairs = 0;
  if (sig.MatchType != kMatchRegex) {
    // What every match contains: the pattern without its leading and trailing full stops.
    std::string buf;
    std::string_view core = trimDots(patternLowered(sig, buf));
    while (!core.empty() && core.front() == '.') core.remove_prefix(1);
    sig.pairs = bytePairs(core);
    return;
  }
  RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_shared<const RE2>("(?i)" + sig.Signature.str(), opts);
  if (re->ok()) {
    sig.re = std::move(re);
    sig.reBad = false;
  } else {
    sig.re = nullptr;
    sig.reBad = true;
  }
}

Signatures CompileSignatures(std::span<const Provider> providers, std::span<const double> disabledIDs,
                             std::string_view source) {
  std::set<double> disabled;
  for (const double id : disabledIDs)
    if (!std::isnan(id)) disabled.insert(id);  // NaN never names a provider

  Signatures out;
  for (const Provider& p : providers) {
    if (p.Enabled.has_value() && !*p.Enabled) continue;
    if (p.ID.Set) {
      const double n = p.ID.Number();
      if (!std::isnan(n) && disabled.contains(n)) continue;
    }
    const Sig base = sigFor(p, source);
    for (const Pattern& pat : p.Domains) {
      Sig s = base;
      s.MatchType = pat.Match.empty() ? std::string(kMatchExact) : NormalizeMatchType(pat.Match);
      // Regex domain rules are lower-cased too, like every domain rule.
      s.Signature = unicodeLower(jsTrim(pat.Pattern));
      if (s.Signature.empty()) continue;
      compile(s);
      out.Domain.push_back(std::move(s));
    }
    for (const Pattern& pat : p.MXPatterns) {
      Sig s = base;
      s.MatchType = pat.Match.empty() ? std::string(kMatchContains) : NormalizeMatchType(pat.Match);
      if (s.MatchType == kMatchRegex) {
        s.Signature = std::string(jsTrim(pat.Pattern));  // an expression keeps its letter case
      } else {
        s.Signature = std::string(trimDots(unicodeLower(jsTrim(pat.Pattern))));
      }
      if (s.Signature.empty()) continue;
      compile(s);
      out.MX.push_back(std::move(s));
    }
  }
  return out;
}

bool DomainMatches(std::string_view domain, const Sig& sig) {
  std::string buf;
  return domainMatchesLowered(trimDots(lowered(domain, buf)), sig);
}

bool HostMatches(std::string_view host, const Sig& sig) {
  std::string buf;
  return hostMatchesLowered(trimDots(lowered(host, buf)), sig);
}

namespace {

std::optional<match> firstDomainRule(const subject& d, std::span<const Sig> sigs) {
  if (d.full().empty()) return std::nullopt;
  for (const Sig& sig : sigs) {
    if (d.mayMatch(sig) && domainMatchesLowered(d.text(), sig)) return match{&sig, "domain", "", std::string(d.full())};
  }
  return std::nullopt;
}

std::optional<match> mxRule(std::span<const subject> hs, std::span<const Sig> sigs, bool first) {
  std::vector<match> found;
  for (const Sig& sig : sigs) {
    for (const subject& h : hs) {
      if (!h.mayMatch(sig) || !hostMatchesLowered(h.text(), sig)) continue;
      found.push_back(match{&sig, "mx", std::string(h.text()), ""});
      if (first) return std::move(found.back());
      break;  // a rule reports its first matching host only
    }
  }
  if (found.empty()) return std::nullopt;

  // A stable insertion sort: "goesBefore" is not a strict weak order once an ID is not a finite number,
  // so the outcome is defined by this exact procedure rather than by a library sort.
  for (size_t i = 1; i < found.size(); ++i) {
    for (size_t j = i; j > 0 && goesBefore(found[j], found[j - 1]); --j) std::swap(found[j], found[j - 1]);
  }
  return std::move(found.front());
}

std::vector<subject> subjectsOf(std::span<const std::string> hosts) {
  std::vector<subject> out;
  out.reserve(hosts.size());
  for (const std::string& h : hosts) out.emplace_back(h);
  return out;
}

}  // namespace

std::optional<match> matchDomain(std::string_view domain, std::span<const Sig> sigs) {
  return firstDomainRule(subject(domain), sigs);
}

std::optional<match> matchMX(std::span<const std::string> hosts, std::span<const Sig> sigs, bool first) {
  if (hosts.empty()) return std::nullopt;
  return mxRule(subjectsOf(hosts), sigs, first);
}

// ---- Classification of one domain ----

namespace {

constexpr std::array<std::string_view, 9> kLabels{
    kLabelKnownProvider, kLabelPrivateDomain, kLabelSelfHosted, kLabelNXDomain,     kLabelNoMX,
    kLabelNullMX,        kLabelTimeout,       kLabelDNSError,   kLabelInvalidEmail,
};

struct statusLabel {
  std::string_view status;
  std::string_view label;
  std::string_view category;
};

// The DNS outcomes that have a label of their own; every other status, letter case included, is a
// "DNS Error". "ok" is absent on purpose: an OK result with hosts never gets here, one without is broken.
constexpr std::array<statusLabel, 5> kStatusLabels{{
    {"a-fallback", kLabelSelfHosted, "self-hosted"},
    {"nxdomain", kLabelNXDomain, ""},
    {"no-mx", kLabelNoMX, ""},
    {"null-mx", kLabelNullMX, ""},
    {"timeout", kLabelTimeout, ""},
}};

constexpr std::string_view kLookupFailed = "DNS lookup failed";

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The labels, categories, rule texts and lookup outcomes a record takes when its rule does not bring them,
// each made once so that every record of a run shares them.
SharedText sharedLabel(std::string_view text) {
  static const auto table = [] {
    std::vector<SharedText> t;
    for (std::string_view l : kLabels) t.emplace_back(l);
    for (std::string_view l : {kMatchExact, kMatchContains, std::string_view("self-hosted"), std::string_view("domain"),
                               std::string_view("mx")})
      t.emplace_back(l);
    for (std::string_view l : {"ok", "a-fallback", "no-mx", "null-mx", "nxdomain", "timeout", "error", "invalid"})
      t.emplace_back(l);
    return t;
  }();
  for (const SharedText& t : table)
    if (t == text) return t;
  return SharedText(text);
}

SharedText matchTypeOf(const match& m) {
  if (!m.sig->MatchType.empty()) return m.sig->MatchType;
  return sharedLabel(m.ruleType == "mx" ? kMatchContains : kMatchExact);
}

std::string reasonSentence(std::string_view source, std::string_view name, bool isMX, std::string_view subject,
                           std::string_view type, std::string_view pattern) {
  std::string out = source == kSourceCustom ? "Custom" : "Built-in";
  out += " provider “";
  out += name;
  out += isMX ? "” matched MX host " : "” matched the domain ";
  out += subject;
  out += " with ";
  out += type;
  out += " pattern “";
  out += pattern;
  out += "”.";
  return out;
}

void fillMatch(Class& c, const match& m) {
  const Sig& s = *m.sig;
  c.Provider = s.Name;
  c.Classification = sharedLabel(kLabelKnownProvider);
  c.Category = s.Category;
  c.Color = s.Color;
  if (s.ID.Set) c.ProviderID = s.IDText;
  c.MatchSource = s.Source;
  c.MatchRuleType = sharedLabel(m.ruleType);
  c.MatchPattern = s.Signature;
  c.MatchType = matchTypeOf(m);
  c.MatchedHost = m.host;
}

void fillUnmatched(Class& c, std::string_view label, std::string_view category) {
  c.Provider = sharedLabel(label);
  c.Classification = c.Provider;
  c.Category = sharedLabel(category);
}

// Domain rules first (custom, then built-in), whatever the lookup gave; MX rules only for usable hosts.
// The domain and hosts are lower-cased and sketched once for all four rule lists.
std::optional<match> findRule(std::string_view domain, const DNSResult* dns, const ClassifyOptions& opts) {
  const subject d(domain);
  if (auto m = firstDomainRule(d, opts.Custom.Domain)) return m;
  if (auto m = firstDomainRule(d, opts.Builtin.Domain)) return m;
  if (dns == nullptr || !dns->OK || dns->AllMX.empty()) return std::nullopt;
  const std::vector<subject> hs = subjectsOf(dns->AllMX);
  if (auto m = mxRule(hs, opts.Custom.MX, true)) return m;
  return mxRule(hs, opts.Builtin.MX, false);
}

}  // namespace

std::span<const std::string_view> classificationLabels() {
  return kLabels;
}

std::string reason(const match& m) {
  const Sig& s = *m.sig;
  const bool isMX = m.ruleType == "mx";
  return reasonSentence(s.Source, s.Name, isMX, isMX ? m.host : m.domain, matchTypeOf(m), s.Signature);
}

std::string MatchReason(const Class& c) {
  if (c.MatchSource.empty()) return {};
  const bool isMX = c.MatchRuleType == "mx";
  // A domain rule matched the domain as matchDomain saw it: lower-cased.
  return reasonSentence(c.MatchSource, c.Provider, isMX, isMX ? c.MatchedHost : unicodeLower(c.Domain), c.MatchType,
                        c.MatchPattern);
}

ClassRef ClassifyDomain(std::string_view domain, const DNSResult* dns, const ClassifyOptions& opts) {
  auto c = std::make_shared<Class>();
  c->Domain = domain;
  if (dns != nullptr) {
    c->PrimaryMX = dns->Primary;
    c->AllMXJoined = joined(dns->AllMX, "; ");
    c->Error = dns->Error;
    c->FromCache = dns->FromCache;
    c->Status = sharedLabel(dns->Status);
  }

  if (const auto m = findRule(domain, dns, opts)) {
    fillMatch(*c, *m);
  } else if (dns != nullptr && dns->OK && !dns->AllMX.empty()) {
    fillUnmatched(*c, kLabelPrivateDomain, "self-hosted");
  } else {
    const std::string_view status = dns != nullptr ? std::string_view(dns->Status) : std::string_view();
    const statusLabel* hit = nullptr;
    for (const statusLabel& sl : kStatusLabels)
      if (sl.status == status) hit = &sl;
    if (hit != nullptr) {
      fillUnmatched(*c, hit->label, hit->category);
    } else {
      fillUnmatched(*c, kLabelDNSError, "");
      if (c->Error.empty()) c->Error = kLookupFailed;
    }
  }
  return c;
}

const ClassRef& InvalidEntryClass() {
  static const ClassRef invalid = [] {
    auto c = std::make_shared<Class>();
    c->Classification = std::string(kLabelInvalidEmail);
    c->Error = "invalid-email";
    c->Status = "invalid";
    return ClassRef(std::move(c));
  }();
  return invalid;
}

Explanation Explain(std::string_view input, const DNSResult* dns, const ClassifyOptions& opts) {
  Explanation ex;
  if (dns != nullptr) ex.DNS = *dns;
  const std::string_view typed = jsTrim(input);
  const bool hasAt = typed.find('@') != std::string_view::npos;
  const std::string email = hasAt ? NormalizeEmail(typed) : NormalizeEmail("user@" + std::string(typed));
  const size_t at = email.find('@');
  if (email.empty() || at == std::string::npos) {
    ex.Error = kExplainInputError;
    ex.Domain = typed;
    return ex;
  }

  ex.OK = true;
  ex.Domain = email.substr(at + 1);
  if (hasAt) ex.Email = email;
  ex.Class = ClassifyDomain(ex.Domain, dns, opts);
  ex.Reason = MatchReason(*ex.Class);
  if (ex.Reason.empty()) {
    const std::string& label = ex.Class->Classification;
    if (label == kLabelPrivateDomain) {
      ex.Reason = "No provider rule matched these MX hosts — this would be classified as a private or custom domain.";
    } else if (!label.empty() && label != kLabelKnownProvider) {
      ex.Reason = "No provider rule matched (" + label + ").";
    }
  }
  return ex;
}

}  // namespace mx
