/*
 * Derives a rule's match suffix from an MX host by splitting the cleaned name into labels and
 * dropping the first when there are more than two.
 */
#include "mx/export.h"

#include <algorithm>
#include <vector>

#include "mx/classify.h"
#include "mx/jsstr.h"

namespace mx {

std::string MXSuffix(std::string_view host) {
  const std::string lower = unicodeLower(host);
  const std::string_view h = trimDots(lower);
  std::vector<std::string_view> labels;
  for (size_t start = 0; start <= h.size();) {
    const size_t dot = std::min(h.find('.', start), h.size());
    // Empty labels are skipped: "a..b.c" counts as three and gives ".b.c".
    if (dot > start) labels.push_back(h.substr(start, dot - start));
    start = dot + 1;
  }
  if (labels.empty()) return {};
  std::string out;
  if (labels.size() > 2) {
    for (size_t i = 1; i < labels.size(); ++i) {
      out += '.';
      out += labels[i];
    }
    return out;
  }
  out = ".";
  out += h;
  return out;
}

}  // namespace mx
