#pragma once
// Compiled provider rules and how they match, and the classification of one domain built on them.
//
// Signatures, options and matches are immutable once built and may be read by any number of threads at
// once without locks; compiled expressions are shared, never copied. A `match` points into the
// Signatures it came from and is valid only while they live. A `Class` copies what it needs and outlives
// both the rules and the DNS result it was made from.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/dns/result.h"
#include "mx/rules/providers.h"
#include "mx/text/packed_text.h"
#include "mx/text/shared_text.h"

namespace re2 {
class RE2;
}

namespace mx {

// One compiled rule.
// Its texts are shared with every classification record it makes.
struct Sig {
  ProviderID ID;
  SharedText IDText;  // ID.Text, when ID is set
  SharedText Name;
  SharedText Category;
  SharedText Color;
  SharedText Source;                   // "custom" or "builtin"
  SharedText Signature;                // the normalised pattern text
  SharedText MatchType;                // "exact", "ends-with", "contains" or "regex"
  std::shared_ptr<const re2::RE2> re;  // set for a "regex" rule that compiled
  bool reBad = false;                  // a "regex" rule whose expression did not compile; never matches
  bool lowerCase = false;              // Signature is lower-case ASCII (known once compiled)
  // The adjacent byte pairs of the lower-cased pattern without its outer full stops, hashed to one bit
  // each (known once compiled; 0, which passes every subject, for "regex" rules): every domain or host a
  // rule matches contains that text, so a subject that lacks one of its pairs is passed over unread.
  uint64_t pairs = 0;
};

// Domain and MX rules, each in provider order and, within a provider, in pattern order.
struct Signatures {
  std::vector<Sig> Domain;
  std::vector<Sig> MX;
};

struct ClassifyOptions {
  Signatures Custom;
  Signatures Builtin;
};

// A successful match. sig points into the Signatures that were searched.
struct match {
  const Sig* sig = nullptr;
  std::string ruleType;  // "domain" or "mx"
  std::string host;      // MX match: the host, lower-cased, trailing dots removed
  std::string domain;    // domain match: the domain, lower-cased
};

inline constexpr std::string_view kSourceCustom = "custom";
inline constexpr std::string_view kSourceBuiltin = "builtin";

// One Sig per usable pattern of every enabled provider whose ID is not disabled. An empty source means
// "builtin". Regular expressions are compiled here, once.
Signatures CompileSignatures(std::span<const Provider> providers, std::span<const double> disabledIDs,
                             std::string_view source);

// Compiles the expression of a "regex" rule (case-insensitive, unanchored), notes whether the pattern is
// lower-case already and takes its byte pairs. REQUIRES: called again after Signature or MatchType changes.
void compile(Sig& sig);

bool DomainMatches(std::string_view domain, const Sig& sig);
bool HostMatches(std::string_view host, const Sig& sig);

// The first rule in list order that matches the domain.
std::optional<match> matchDomain(std::string_view domain, std::span<const Sig> sigs);

// With first set: the first rule (in list order) that matches any host. Otherwise the best match: the
// smallest finite provider ID, then the earlier rule; each rule reports its first matching host.
std::optional<match> matchMX(std::span<const std::string> hosts, std::span<const Sig> sigs, bool first);

// Removes every trailing full stop.
std::string_view trimDots(std::string_view s);

// ---- Classification of one domain ----

// The nine classification labels, in the order the results filter offers them. ClassifyDomain gives the
// first eight; entries that are not addresses get kLabelInvalidEmail from the run.
inline constexpr std::string_view kLabelKnownProvider = "Popular/Known Provider";
inline constexpr std::string_view kLabelPrivateDomain = "Private/Custom Domain";
inline constexpr std::string_view kLabelSelfHosted = "Self-hosted / A-record";
inline constexpr std::string_view kLabelNXDomain = "NXDOMAIN";
inline constexpr std::string_view kLabelNoMX = "No MX";
inline constexpr std::string_view kLabelNullMX = "Null MX";
inline constexpr std::string_view kLabelTimeout = "Timeout";
inline constexpr std::string_view kLabelDNSError = "DNS Error";
inline constexpr std::string_view kLabelInvalidEmail = "Invalid Email";
std::span<const std::string_view> classificationLabels();

// What every address of one domain carries into the results. Made once per domain, never changed, and
// shared by all its rows (and threads) through ClassRef. A run keeps one per domain, so it holds each
// text once, its own texts packed (packed_text.h): the hosts only as the joined column, the sentence of
// the match only on demand (MatchReason).
struct Class {
  PackedText Domain;  // exactly as passed to ClassifyDomain

  // Copied from the DNS result; empty without one (Error excepted, see below).
  PackedText PrimaryMX;
  PackedText AllMXJoined;  // the result's hosts, in order, joined with "; "

  // The texts shared with the rules and labels (see shared_text.h): a run keeps one record per domain.
  SharedText Provider;        // the provider's name, or the label when no rule matched
  SharedText Classification;  // one of the labels above
  SharedText Category;        // a category key or empty

  // Set only when a rule matched.
  SharedText Color;
  SharedText ProviderID;     // the identifier's Text when it is set
  SharedText MatchSource;    // "custom" or "builtin"
  SharedText MatchRuleType;  // "domain" or "mx"
  SharedText MatchPattern;   // the rule's normalised signature
  SharedText MatchType;      // the rule's type; "exact" (domain) or "contains" (MX) when it has none
  PackedText MatchedHost;    // MX match: the host, lower-case, no trailing full stop

  PackedText Error;  // the DNS result's; never empty for "DNS Error"
  bool FromCache = false;
  SharedText Status;  // the DNS result's

  friend bool operator==(const Class&, const Class&) = default;
};

using ClassRef = std::shared_ptr<const Class>;

// Classifies one domain: custom domain rules, built-in domain rules, then (only for an OK result with MX
// hosts) the first matching custom MX rule, the best built-in MX rule, else "Private/Custom Domain";
// without a rule match the result's Status picks the label. dns may be null (no result). Never fails,
// never blocks, never returns null; reads its arguments only, so workers may share opts.
ClassRef ClassifyDomain(std::string_view domain, const DNSResult* dns, const ClassifyOptions& opts);

// The one Class of every entry that is not an address ("Invalid Email"), shared by all runs.
const ClassRef& InvalidEntryClass();

// The sentence that tells the user which rule matched what, e.g.
// Custom provider “Acme” matched the domain acme.example with exact pattern “acme.example”.
// REQUIRES: m.sig is not null.
std::string reason(const match& m);
// The same sentence for the match a record holds, built from its fields; empty when no rule matched.
std::string MatchReason(const Class& c);

// The one-domain test: a domain or an address as typed, classified with its reason.
struct Explanation {
  bool OK = false;               // the input held a usable domain
  std::string Error;             // when not OK: kExplainInputError
  std::string Domain;            // the classified domain; when not OK, the trimmed input
  std::string Email;             // the normalised address, only when the input contained "@"
  std::optional<DNSResult> DNS;  // the result that was passed in
  ClassRef Class;                // null when not OK
  std::string Reason;            // why the domain got its classification
};

inline constexpr std::string_view kExplainInputError = "Enter a domain or an email address.";

// Trims the input, makes a bare domain into "user@" + domain, normalises it (NormalizeEmail) and classifies
// the domain part. dns may be null. Reads its arguments only.
Explanation Explain(std::string_view input, const DNSResult* dns, const ClassifyOptions& opts);

}  // namespace mx
