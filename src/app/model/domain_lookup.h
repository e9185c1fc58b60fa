#pragma once
// The one-domain test of the Providers page, apart from its window: the answer for an input the rules
// cannot read, the lookup itself on a resolver of its own, and the lines of text the test shows.
//
// Thread-safety: runDomainLookup blocks on DNS and is meant for the "test" task; it reads only its
// arguments. The other functions are pure.

#include <string>
#include <string_view>

#include "mx/config/settings.h"
#include "mx/dns/result.h"
#include "mx/rules/classify.h"

namespace app {

inline constexpr std::string_view kLookingUp = "Looking up\u2026";
inline constexpr std::string_view kTestPrompt = "Enter a domain or an email address and press Look up.";
inline constexpr std::string_view kNotADomain = "That does not look like a domain or email address. (TW-E603)";

// The test's lines, joined with CR LF: Domain, Email (for an address), DNS with the mode label, Primary
// MX, All MX (two or more hosts), A records, Provider, Classification, Category and Why (when a reason).
std::string domainTestText(const mx::Explanation& e, const mx::DNSResult& dns, std::string_view mode);

// The whole background part of the test: explain the input without DNS (kNotADomain when it holds no
// domain), resolve its domain on a new resolver built from the settings (so no run's cache is used),
// within 60 seconds, and give the text.
std::string runDomainLookup(std::string_view input, const mx::ClassifyOptions& rules, const mx::Settings& settings);

}  // namespace app
