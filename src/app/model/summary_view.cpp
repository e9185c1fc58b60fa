/*
 * Turns a summary's counts into display text for a table and a bar chart, and decides when a
 * refresh may start a new count. The table and the bars format their figures through the same
 * helpers, so a provider's count and share read alike in both. The gate remembers the time and row
 * count of the last start it allowed, and a refused call changes neither.
 */
#include "app/model/summary_view.h"

#include <algorithm>
#include <cstdio>

#include "mx/rules/providers.h"
#include "mx/run/sort_text.h"

namespace app {

namespace {

std::string pctText(double pct) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", pct);
  return buf;
}

}  // namespace

std::vector<SummaryRow> summaryTable(const mx::Summary& s) {
  std::vector<SummaryRow> out;
  out.reserve(s.Providers.size() + s.Classifications.size() + s.Categories.size());
  auto add = [&](std::string_view section, const std::vector<mx::Count>& counts, auto name) {
    for (const auto& c : counts)
      out.push_back({std::string(section), name(c.Name), mx::commas64(c.Count), pctText(c.Pct)});
  };
  auto asIs = [](const std::string& n) { return n; };
  add("Provider", s.Providers, asIs);
  add("Classification", s.Classifications, asIs);
  // Categories by the labels the Providers page shows; the exported summary keeps the keys.
  add("Category", s.Categories, [](const std::string& key) { return mx::catLabel(key); });
  return out;
}

std::vector<ShareBar> shareBars(const mx::Summary& s) {
  // Lengths are relative to the largest count, so counts of 50 and 20 give 1 and 0.4. When every
  // count is 0, the lengths stay 0 instead of dividing by zero.
  const std::vector<mx::Count> shares = mx::LargestShares(s.Providers);
  int64_t longest = 0;
  for (const mx::Count& c : shares) longest = std::max(longest, c.Count);
  std::vector<ShareBar> bars;
  bars.reserve(shares.size());
  for (const mx::Count& c : shares)
    bars.push_back({c.Name, mx::commas64(c.Count) + " (" + pctText(c.Pct) + ")",
                    longest > 0 ? static_cast<double>(c.Count) / static_cast<double>(longest) : 0});
  return bars;
}

std::string summaryHeader(int64_t total) {
  return "Provider summary \u2014 " + mx::commas64(total) + " addresses";
}

bool SummaryGate::begin(bool force, int64_t rowCount, Clock::time_point now) {
  // forget() resets only the row count, so an unforced refresh still waits out the spacing after
  // it.
  if (!force && (rowCount == count_ || (last_ && now - *last_ < kSummarySpacing))) return false;
  last_ = now;
  count_ = rowCount;
  return true;
}

}  // namespace app
