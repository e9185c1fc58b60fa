#pragma once
// The Results page without its window: the filter and its matching, the filtered view's state shared
// with the filter task, when a filter task may start, what a tick does, the cells, the columns' claims on
// the list's width, the count line, the provider filter's names and the copied line of a row.
//
// FilterState and FilterRequests are safe from any thread (see each); the rest are pure functions.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/toolkit_rules.h"
#include "mx/export/row.h"
#include "mx/run/run.h"

namespace app {

inline constexpr std::string_view kAllProviders = "All providers";
// The classification drop-down: this first item, then the nine labels of classificationLabels().
inline constexpr std::string_view kAllClassifications = "All classifications";
// Copy and "Add custom rule from selected" without a selected row.
inline constexpr std::string_view kSelectRowFirst = "Select a result row first.";
inline constexpr std::string_view kCopiedText = "Copied selected row to clipboard.";
inline constexpr std::string_view kCopyFailedText = "The row could not be put on the clipboard.";

// Typing filters once the user pauses this long; during a run at most one automatic filter per second.
inline constexpr std::chrono::milliseconds kSearchDelay{300};
inline constexpr std::chrono::milliseconds kAutoFilterSpacing{1000};

struct filterSpec {
  std::string search;  // trimmed and lower-cased
  std::string prov;    // a provider name, or empty for all
  std::string cls;     // a classification, or empty for all
  bool active() const { return !search.empty() || !prov.empty() || !cls.empty(); }
  bool operator==(const filterSpec&) const = default;
};

// The filter as the controls show it: the search box's text, the provider item (0 is "All providers",
// item k + 1 is names[k]) and the classification item (0 for kAllClassifications, k + 1 for label k).
filterSpec filterFrom(std::string_view searchText, int providerItem, std::span<const std::string> names, int classItem);

// Provider and classification compare exactly; the search looks for a substring of the lower-cased
// address, domain, provider or primary MX.
bool match(const filterSpec& spec, std::string_view email, const mx::Class& c);

// The positions of the matching rows, in row order.
std::vector<uint32_t> filterIndexes(std::span<const mx::Row> rows, const filterSpec& spec);

// The state of the filtered view, guarded by one lock (the filter lock). Any thread; no member calls
// the run while it holds the lock.
class FilterState {
 public:
  struct View {
    bool filtered = false;
    size_t shown = 0;  // indexes held (filtered only)
    size_t total = 0;  // rows of the snapshot the indexes came from
  };

  // A new run replaces the old: no indexes, unfiltered, no run.
  void reset();
  // The unfiltered view of run.
  void showAll(std::shared_ptr<const mx::Run> run);
  // A filter task's result for run, computed from a snapshot of total rows.
  void store(std::vector<uint32_t> indexes, std::shared_ptr<const mx::Run> run, size_t total);
  View view() const;
  // The row shown at a position of the list: unfiltered the current run's row at that position; filtered
  // only while the indexes belong to the current run.
  std::optional<mx::Row> rowForDisplay(const std::shared_ptr<const mx::Run>& current, size_t position) const;

 private:
  mutable std::mutex mu_;
  bool filtered_ = false;
  std::vector<uint32_t> indexes_;
  std::shared_ptr<const mx::Run> run_;
  size_t total_ = 0;
};

// When a filter task may start: at most one at a time, numbered by generation, and without forcing not
// within kAutoFilterSpacing of the last start. begin is called on the user-interface thread; finished
// and isLatest from any thread.
class FilterRequests {
 public:
  using Clock = std::chrono::steady_clock;
  // The generation of the task to start, or nothing when the request is dropped.
  std::optional<uint64_t> begin(bool force, Clock::time_point now);
  // The task has ended, however it ended.
  void finished() { running_.store(false); }
  // The view changed without a task (the filter was cleared, a new run began): the result of a task
  // still running is no longer the latest.
  void supersede() { generation_.fetch_add(1); }
  bool isLatest(uint64_t generation) const { return generation_.load() == generation; }

 private:
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> generation_{0};
  std::optional<Clock::time_point> lastStart_;
};

// After a filter task has ended and its result was handled: whether the list must be filtered again. A
// request that came while the task ran was dropped, so the list would go on showing an old filter: filter
// again when the boxes now show an active filter other than the one computed, or a new run has begun.
bool refilterNeeded(const filterSpec& now, const filterSpec& computed, bool sameRun);

// What a tick of the progress timer does to the list: an unfiltered view follows the row count; a
// filtered one is filtered again when rows came; an active filter not yet applied (a new run began
// under it) is applied.
enum class TickAction { none, setCount, refilter };
TickAction tickAction(const FilterState::View& view, bool filterActive, size_t rowCount, size_t listCount);

// "No results yet.", "Showing 3 of 1,000" or "1,000 results".
std::string countLine(bool haveRun, const FilterState::View& view, size_t rowCount);

// The list's cell: "#" is the position from 1; every other column is empty without a row.
std::string resultCell(size_t position, int column, const std::optional<mx::Row>& row);

// The list's columns: "#", "Email" (which takes what is left over), "Domain", "Primary MX", "Provider",
// "Classification", "Note".
inline constexpr std::array<std::string_view, 7> kResultTitles = {"#",        "Email",          "Domain", "Primary MX",
                                                                  "Provider", "Classification", "Note"};
inline constexpr size_t kEmailColumn = 1;
// How many of the rows shown the column widths are measured on.
inline constexpr size_t kWidthSampleRows = 256;

// What the list's columns claim of its width, in pixels: "#" room for the largest position shown (four
// digits at least), Classification and Note their longest text among the classifications shown (all nine
// when none is known), never cut; the four others a typical text of the sample of rows shown (nominal[i]
// when there is none), at least their title and at most maxWidth, each of which may be squeezed to its
// title or minWidth, Domain (part of every address) first. textWidth measures a text in the list's font,
// pad is a cell's margins.
struct ColumnSizing {
  std::function<int(std::string_view)> textWidth;
  int pad = 0;
  int minWidth = 0;
  int maxWidth = 0;
  std::array<int, kResultTitles.size()> nominal{};
};
std::vector<ColumnClaim> resultColumnClaims(std::span<const mx::Row> sample, size_t shownCount,
                                            std::span<const std::string> classificationsShown,
                                            const ColumnSizing& sizing);

// The positions of a list of count rows that the widths are measured on: all of them, or kWidthSampleRows
// spread evenly over the list.
std::vector<size_t> widthSamplePositions(size_t count);

// Every distinct non-empty provider, in ascending byte order.
std::vector<std::string> providerNames(std::span<const mx::Row> rows);
// Every distinct non-empty classification, in ascending byte order.
std::vector<std::string> classificationNames(std::span<const mx::Row> rows);
// The provider item to select after the names changed: the remembered name's item, else 0.
int providerItemFor(std::span<const std::string> names, std::string_view remembered);

// The row as its CSV line without the line end, for the clipboard.
std::string copyLine(const mx::Row& row);

}  // namespace app
