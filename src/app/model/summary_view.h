#pragma once
// The Summary page without its window: the table of a summary, its header line, and when a refresh
// recounts. SummaryGate belongs to the user-interface thread; the rest are pure functions.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/export/export.h"

namespace app {

inline constexpr std::string_view kNoSummaryText = "No results yet. Run a sort first.";
inline constexpr std::chrono::seconds kSummarySpacing{2};

// Section, Name, Addresses, Share.
using SummaryRow = std::array<std::string, 4>;

// The providers, then the classifications, then the categories (by their labels, catLabel), each in the
// summary's order.
std::vector<SummaryRow> summaryTable(const mx::Summary& s);
// One bar of the Summary page's chart of the providers' shares.
struct ShareBar {
  std::string Label;    // the provider, or "Other" for the rest
  std::string Figures;  // "1,234 (12.5%)"
  double Length = 0;    // against the longest bar, which is 1
  bool operator==(const ShareBar&) const = default;
};
// The bars of the largest ten providers and "Other", as the workbook's chart has them.
std::vector<ShareBar> shareBars(const mx::Summary& s);

// "Provider summary — 1,234 addresses"
std::string summaryHeader(int64_t total);

// Decides whether a refresh starts a recount: forced always; otherwise only when the row count changed
// and the last start is at least kSummarySpacing ago.
class SummaryGate {
 public:
  using Clock = std::chrono::steady_clock;
  bool begin(bool force, int64_t rowCount, Clock::time_point now);
  // A new run: the next refresh is never skipped as unchanged.
  void forget() { count_ = -1; }

 private:
  std::optional<Clock::time_point> last_;
  int64_t count_ = -1;
};

}  // namespace app
