/*
 * Looks up one domain and reports how the provider rules classify it, with the reason. Control
 * runs in one pass: options over the user's settings, a first classification without DNS that
 * yields the domain, the lookup, then a second classification with the answer. The report is built
 * whole and printed last.
 */
#include <chrono>
#include <string>

#include "apperr/apperr.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "mx/rules/classify.h"
#include "mx/run/sort_start.h"
#include "mx/run/sort_text.h"
#include "mx/text/jsstr.h"

namespace cli {

namespace {

// Ends on the DNS heading because kDNSOptionsHelp is appended right after it.
constexpr std::string_view kUsage =
    "Usage: tarnwick-cli test [DNS options] DOMAIN_OR_ADDRESS\n"
    "\n"
    "Looks up one domain (or the domain of an address) and shows what the DNS answered\n"
    "and how the provider rules classify it, and why.\n"
    "\n"
    "DNS options (for this run only; the settings are not changed):\n";

}  // namespace

int runTest(std::span<const std::string> args) {
  auto a = parseArgs(args, kDNSOptions);
  if (!a) return usageError("test", a.error().message);
  // Help is answered before the positionals are counted, so "test --help" needs no domain.
  if (a->help) {
    printOut(std::string(kUsage) + std::string(kDNSOptionsHelp));
    return kExitOK;
  }
  if (a->positionals.size() != 1) return usageError("test", "wants exactly one DOMAIN_OR_ADDRESS");
  mx::Settings s = loadUserSettings();
  if (auto r = applyDNSOptions(*a, s); !r) return usageError("test", r.error().message);
  auto doh = dohUrls(*a);
  if (!doh) return usageError("test", doh.error().message);
  // Clamped after the options are applied, so a value given on the command line is held to the
  // same limits as a saved one.
  mx::Clamp(s);

  std::string input(mx::jsTrim(a->positionals[0]));
  // An argument of blanks only is a failure (exit 1), whereas a missing one is bad usage (exit 2).
  if (input.empty()) {
    printErr(apperr::UserText(mx::kNoDomainGiven) + "\n");
    return kExitFailure;
  }
  mx::ClassifyOptions rules = mx::OptionsFor(*loadActiveProviders(), s);
  // No DNS answer exists yet: this pass rejects unusable input before any network traffic.
  mx::Explanation first = mx::Explain(input, nullptr, rules);
  if (!first.OK) {
    printErr("That does not look like a domain or email address. (TW-E603)\n");
    return kExitFailure;
  }
  // A resolver of its own, so the test never shares a run's cache.
  auto resolver = mx::NewResolver(mx::ResolverConfigFor(s));
  if (!doh->empty()) resolver->dohEndpoints = std::move(*doh);
  mx::Context ctx = mx::Context().WithTimeout(std::chrono::seconds(60));
  mx::DNSResult dns = resolver->Resolve(ctx, first.Domain);
  // Asked after Resolve, so mode and notice reflect the state the lookup left behind.
  std::string mode = resolver->Mode(ctx);
  printErr(autoSwitchNotice(*resolver));
  mx::Explanation e = mx::Explain(input, &dns, rules);

  std::string out = "Domain: " + e.Domain + "\n";
  if (!e.Email.empty()) out += "Email: " + e.Email + "\n";
  out += "DNS: " + dns.Status + " (" + mx::dnsModeLabel(mode) + ")\n";
  if (!dns.Primary.empty()) out += "Primary MX: " + dns.Primary + "\n";
  if (dns.AllMX.size() >= 2) out += "All MX: " + joined(dns.AllMX) + "\n";
  if (!dns.ARecords.empty()) out += "A records: " + joined(dns.ARecords) + "\n";
  // Stands in when no class was found, leaving the three lines below with blank values.
  const mx::Class empty;
  const mx::Class& c = e.Class ? *e.Class : empty;
  out += "Provider: " + c.Provider + "\n";
  out += "Classification: " + c.Classification + "\n";
  out += "Category: " + (c.Category.empty() ? std::string() : mx::catLabel(c.Category)) + "\n";
  if (!e.Reason.empty()) out += "Why: " + e.Reason + "\n";
  printOut(out);
  return kExitOK;
}

}  // namespace cli
