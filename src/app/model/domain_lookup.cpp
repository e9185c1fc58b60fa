/*
 * Turns one typed domain or address into the text of a lookup test. runDomainLookup explains the
 * input without DNS to get its domain, resolves that domain, then explains the same input again
 * with the answer. domainTestText formats this second explanation together with the DNS result and
 * leaves out several lines when they would have no content.
 */
#include "app/model/domain_lookup.h"

#include <chrono>
#include <vector>

#include "mx/dns/resolver.h"
#include "mx/run/sort_start.h"
#include "mx/run/sort_text.h"

namespace app {

namespace {

std::string joinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

std::string domainTestText(const mx::Explanation& e, const mx::DNSResult& dns, std::string_view mode) {
  std::vector<std::string> lines;
  lines.push_back("Domain: " + e.Domain);
  if (!e.Email.empty()) lines.push_back("Email: " + e.Email);
  lines.push_back("DNS: " + dns.Status + " (" + mx::dnsModeLabel(std::string(mode)) + ")");
  if (!dns.Primary.empty()) lines.push_back("Primary MX: " + dns.Primary);
  if (dns.AllMX.size() >= 2) lines.push_back("All MX: " + joinComma(dns.AllMX));
  if (!dns.ARecords.empty()) lines.push_back("A records: " + joinComma(dns.ARecords));
  // Stands in when the explanation has no class, so the Provider, Classification and Category
  // lines still appear. It must live as long as c, which may refer to it.
  const mx::Class none;
  const mx::Class& c = e.Class ? *e.Class : none;
  lines.push_back("Provider: " + c.Provider);
  lines.push_back("Classification: " + c.Classification);
  lines.push_back("Category: " + (c.Category.empty() ? std::string() : mx::catLabel(c.Category)));
  if (!e.Reason.empty()) lines.push_back("Why: " + e.Reason);
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += "\r\n";
    out += l;
  }
  return out;
}

std::string runDomainLookup(std::string_view input, const mx::ClassifyOptions& rules, const mx::Settings& settings) {
  mx::Explanation first = mx::Explain(input, nullptr, rules);
  if (!first.OK) return std::string(kNotADomain);
  auto resolver = mx::NewResolver(mx::ResolverConfigFor(settings));
  // One 60-second limit covers both the resolve and the mode query, because they share ctx.
  mx::Context ctx = mx::Context().WithTimeout(std::chrono::seconds(60));
  mx::DNSResult dns = resolver->Resolve(ctx, first.Domain);
  std::string mode = resolver->Mode(ctx);
  return domainTestText(mx::Explain(input, &dns, rules), dns, mode);
}

}  // namespace app
