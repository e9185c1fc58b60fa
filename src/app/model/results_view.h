#pragma once
// The Results page without its window: the filter and its matching, the filtered view's state shared
// with the filter task, when a filter task may start, what a tick does, the cells and the count line,
// the provider filter's names and the copied line of a row.
//
// FilterState and FilterRequests are safe from any thread (see each); the rest are pure functions.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/export/row.h"
#include "mx/run/run.h"

namespace app {

inline constexpr std::string_view kAllProviders = "All providers";
// The classification drop-down: this first item, then the nine labels of classificationLabels().
inline constexpr std::string_view kAllClassifications = "All classifications";

// Typing filters once the user pauses this long; during a run at most one automatic filter per second.
inline constexpr std::chrono::milliseconds kSearchDelay{300};
inline constexpr std::chrono::milliseconds kAutoFilterSpacing{1000};

struct filterSpec {
  std::string search;  // trimmed and lower-cased
  std::string prov;    // a provider name, or empty for all
  std::string cls;     // a classification, or empty for all
  bool active() const { return !search.empty() || !prov.empty() || !cls.empty(); }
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

// What a tick of the progress timer does to the list.
enum class TickAction { none, setCount, refilter };
TickAction tickAction(const FilterState::View& view, size_t rowCount, size_t listCount);

// "No results yet.", "Showing 3 of 1,000" or "1,000 results".
std::string countLine(bool haveRun, const FilterState::View& view, size_t rowCount);

// The list's cell: "#" is the position from 1; every other column is empty without a row.
std::string resultCell(size_t position, int column, const std::optional<mx::Row>& row);

// Every distinct non-empty provider, in ascending byte order.
std::vector<std::string> providerNames(std::span<const mx::Row> rows);
// The provider item to select after the names changed: the remembered name's item, else 0.
int providerItemFor(std::span<const std::string> names, std::string_view remembered);

// The row as its CSV line without the line end, for the clipboard.
std::string copyLine(const mx::Row& row);

}  // namespace app
