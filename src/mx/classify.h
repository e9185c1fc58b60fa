#pragma once
// Compiled provider rules and how they match, and the classification of one domain built on them.
//
// Signatures, options and matches are immutable once built and may be read by any number of threads at
// once without locks; compiled expressions are shared, never copied. A `match` points into the
// Signatures it came from and is valid only while they live.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/providers.h"

namespace re2 {
class RE2;
}

namespace mx {

// One compiled rule.
struct Sig {
  ProviderID ID;
  std::string Name;
  std::string Category;
  std::string Color;
  std::string Source;                  // "custom" or "builtin"
  std::string Signature;               // the normalised pattern text
  std::string MatchType;               // "exact", "ends-with", "contains" or "regex"
  std::shared_ptr<const re2::RE2> re;  // set for a "regex" rule that compiled
  bool reBad = false;                  // a "regex" rule whose expression did not compile; never matches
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

// Compiles the expression of a "regex" rule (case-insensitive, unanchored); other rules are left alone.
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

}  // namespace mx
