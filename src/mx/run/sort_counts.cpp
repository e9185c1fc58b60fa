#include "mx/run/sort_counts.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "mx/export/export.h"

namespace mx {

bool NoDNSAnswer(const Class& c) {
  return c.Classification == kLabelTimeout || c.Classification == kLabelDNSError;
}

std::vector<std::string> UnansweredAddresses(std::span<const Row> rows) {
  std::vector<std::string> addresses;
  for (const Row& r : rows)
    if (NoDNSAnswer(*r.C)) addresses.push_back(r.Email.str());
  return addresses;
}

SortCounts CountRows(std::span<const Row> rows, int64_t entries, int64_t planned) {
  SortCounts c;
  c.Entries = entries;
  c.Duplicates = entries > planned ? entries - planned : 0;
  // The rows of one domain share one Class, so a change of Class is where a domain may begin.
  // The rows outlive the count, so the set holds views of their domains rather than copies.
  std::unordered_set<std::string_view> seen;
  const Class* last = nullptr;
  for (const Row& r : rows) {
    const Class& k = classOf(r);
    if (k.Classification == kLabelInvalidEmail) {
      ++c.Invalid;
      continue;
    }
    if (&k == last) continue;
    last = &k;
    if (!seen.insert(k.Domain.view()).second) continue;
    ++c.Domains;
    if (NoDNSAnswer(k)) ++c.NoAnswer;
  }
  return c;
}

bool TooManyUnanswered(const SortCounts& c) {
  return c.Domains > 0 && c.NoAnswer * 5 > c.Domains;
}

bool NoAddressFound(const SortCounts& c) {
  return c.Invalid > 0 && c.Domains == 0;
}

}  // namespace mx
