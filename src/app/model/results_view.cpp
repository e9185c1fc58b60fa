#include "app/model/results_view.h"

#include <algorithm>
#include <set>

#include "mx/export/export.h"
#include "mx/run/sort_text.h"
#include "mx/text/jsstr.h"

namespace app {

filterSpec filterFrom(std::string_view searchText, int providerItem, std::span<const std::string> names,
                      int classItem) {
  filterSpec s;
  s.search = mx::jsLower(mx::jsTrim(searchText));
  // Item 0 and items past the end leave the field empty, which matches everything; item 3 selects
  // names[2].
  if (providerItem > 0 && static_cast<size_t>(providerItem) <= names.size())
    s.prov = names[static_cast<size_t>(providerItem) - 1];
  const auto labels = mx::classificationLabels();
  if (classItem > 0 && static_cast<size_t>(classItem) <= labels.size())
    s.cls = labels[static_cast<size_t>(classItem) - 1];
  return s;
}

bool match(const filterSpec& spec, std::string_view email, const mx::Class& c) {
  if (!spec.prov.empty() && spec.prov != c.Provider) return false;
  if (!spec.cls.empty() && spec.cls != c.Classification) return false;
  if (spec.search.empty()) return true;
  // Only the field is lower-cased here, so spec.search must already be lower case, as filterFrom
  // makes it.
  for (std::string_view field :
       {email, std::string_view(c.Domain), std::string_view(c.Provider), std::string_view(c.PrimaryMX)})
    if (mx::jsLower(field).find(spec.search) != std::string::npos) return true;
  return false;
}

std::vector<uint32_t> filterIndexes(std::span<const mx::Row> rows, const filterSpec& spec) {
  std::vector<uint32_t> out;
  out.reserve(1024);
  for (size_t i = 0; i < rows.size(); ++i)
    if (match(spec, rows[i].Email, mx::classOf(rows[i]))) out.push_back(static_cast<uint32_t>(i));
  return out;
}

void FilterState::reset() {
  // Declared before the lock so that it is destroyed after it; if this is the last reference, the
  // run is freed without holding up other threads.
  std::shared_ptr<const mx::Run> old;  // released outside the lock
  std::lock_guard lock(mu_);
  indexes_.clear();
  filtered_ = false;
  old = std::move(run_);
  total_ = 0;
}

void FilterState::showAll(std::shared_ptr<const mx::Run> run) {
  std::lock_guard lock(mu_);
  indexes_.clear();
  filtered_ = false;
  // Swapping leaves the old run in the parameter, which outlives the lock, so it too is released
  // after unlocking.
  run_.swap(run);
}

void FilterState::store(std::vector<uint32_t> indexes, std::shared_ptr<const mx::Run> run, size_t total) {
  std::lock_guard lock(mu_);
  indexes_.swap(indexes);
  filtered_ = true;
  run_.swap(run);
  // Stored together with the indexes under one lock, so a reader never sees a count from one
  // result beside indexes from another.
  total_ = total;
}

FilterState::View FilterState::view() const {
  std::lock_guard lock(mu_);
  return {filtered_, indexes_.size(), total_};
}

std::optional<mx::Row> FilterState::rowForDisplay(const std::shared_ptr<const mx::Run>& current,
                                                  size_t position) const {
  if (!current) return std::nullopt;
  size_t index = position;
  {
    std::lock_guard lock(mu_);
    if (filtered_) {
      // Right after a new run starts, the indexes may still belong to the old one; the row is then
      // left blank rather than taken from the wrong run.
      if (run_ != current || position >= indexes_.size()) return std::nullopt;
      // With indexes {4, 9, 15}, list position 2 shows row 15 of the run.
      index = indexes_[position];
    }
  }
  // Called after the lock is released; the caller's shared pointer keeps the run alive.
  return current->RowAt(index);
}

std::optional<uint64_t> FilterRequests::begin(bool force, Clock::time_point now) {
  // Forced requests skip the spacing but not the check for a running task below.
  if (!force && lastStart_ && now - *lastStart_ < kAutoFilterSpacing) return std::nullopt;
  // The exchange tests and claims the slot in one step. A dropped request must not call finished,
  // since that would free the slot of the task still running.
  if (running_.exchange(true)) return std::nullopt;
  lastStart_ = now;
  // fetch_add returns the old value, so adding 1 gives the number isLatest will compare with.
  return generation_.fetch_add(1) + 1;
}

bool refilterNeeded(const filterSpec& now, const filterSpec& computed, bool sameRun) {
  return now.active() && (now != computed || !sameRun);
}

TickAction tickAction(const FilterState::View& view, bool filterActive, size_t rowCount, size_t listCount) {
  if (!view.filtered) {
    if (filterActive) return TickAction::refilter;
    return rowCount != listCount ? TickAction::setCount : TickAction::none;
  }
  return rowCount != view.total ? TickAction::refilter : TickAction::none;
}

std::string countLine(bool haveRun, const FilterState::View& view, size_t rowCount) {
  if (!haveRun) return "No results yet.";
  const auto rows = mx::commas64(static_cast<int64_t>(rowCount));
  if (view.filtered) return "Showing " + mx::commas64(static_cast<int64_t>(view.shown)) + " of " + rows;
  return rows + " results";
}

std::string resultCell(size_t position, int column, const std::optional<mx::Row>& row) {
  if (column == 0) return std::to_string(position + 1);
  if (!row) return "";
  const mx::Class& c = mx::classOf(*row);
  switch (column) {
    case 1:
      return row->Email.str();
    case 2:
      return c.Domain.str();
    case 3:
      return c.PrimaryMX.str();
    case 4:
      return c.Provider;
    case 5:
      return c.Classification;
    case 6:
      return std::string(mx::Note(c.Classification));
    default:
      return "";
  }
}

std::vector<ColumnClaim> resultColumnClaims(std::span<const mx::Row> sample, size_t shownCount,
                                            std::span<const std::string> classificationsShown,
                                            const ColumnSizing& sizing) {
  std::vector<ColumnClaim> claims(kResultTitles.size());
  const auto whole = [&](int width) { return ColumnClaim{width + sizing.pad, width + sizing.pad, false, {}}; };
  claims[0] = whole(std::max(sizing.textWidth(std::to_string(std::max<size_t>(shownCount, 1000))),
                             sizing.textWidth(kResultTitles[0])));

  std::set<std::string_view> shown(classificationsShown.begin(), classificationsShown.end());
  for (const mx::Row& row : sample) shown.insert(mx::classOf(row).Classification);
  shown.erase("");
  if (shown.empty()) shown.insert(mx::classificationLabels().begin(), mx::classificationLabels().end());
  int classification = sizing.textWidth(kResultTitles[5]), note = sizing.textWidth(kResultTitles[6]);
  for (std::string_view label : shown) {
    classification = std::max(classification, sizing.textWidth(label));
    note = std::max(note, sizing.textWidth(mx::Note(label)));
  }
  claims[5] = whole(classification);
  claims[6] = whole(note);

  for (size_t column = 1; column <= 4; ++column) {
    const int title = sizing.textWidth(kResultTitles[column]) + sizing.pad;
    int want = sizing.nominal[column];
    if (!sample.empty()) {
      std::vector<int> widths;
      widths.reserve(sample.size());
      for (const mx::Row& row : sample)
        widths.push_back(sizing.textWidth(resultCell(0, static_cast<int>(column), row)));
      want = typicalWidth(std::move(widths)) + sizing.pad;
    }
    want = std::max(std::min(want, sizing.maxWidth), title);
    claims[column] = {want, std::min(want, std::max(title, sizing.minWidth)), column == 2, {}};
  }
  return claims;
}

std::vector<size_t> widthSamplePositions(size_t count) {
  const size_t n = std::min(count, kWidthSampleRows);
  std::vector<size_t> positions(n);
  for (size_t k = 0; k < n; ++k) positions[k] = k * count / n;
  return positions;
}

namespace {

// Every distinct non-empty value of a field of the rows' classes, in ascending byte order. The rows of one
// domain come together and share their Class: a row whose Class is the previous row's adds nothing, so
// most rows cost one pointer comparison.
std::vector<std::string> distinctValues(std::span<const mx::Row> rows, mx::SharedText mx::Class::*field) {
  std::set<std::string> names;
  const mx::Class* previous = nullptr;
  for (const auto& r : rows) {
    const mx::Class& c = mx::classOf(r);
    if (&c == previous) continue;
    previous = &c;
    if (!(c.*field).empty()) names.insert(c.*field);
  }
  return {names.begin(), names.end()};
}

}  // namespace

std::vector<std::string> providerNames(std::span<const mx::Row> rows) {
  return distinctValues(rows, &mx::Class::Provider);
}

std::vector<std::string> classificationNames(std::span<const mx::Row> rows) {
  return distinctValues(rows, &mx::Class::Classification);
}

int providerItemFor(std::span<const std::string> names, std::string_view remembered) {
  if (remembered.empty()) return 0;
  auto it = std::find(names.begin(), names.end(), remembered);
  // The added 1 makes room for "All providers" at item 0, the reverse of filterFrom: names[1] is
  // item 2.
  return it == names.end() ? 0 : static_cast<int>(it - names.begin()) + 1;
}

std::string copyLine(const mx::Row& row) {
  // Trimming drops the line end, along with any white space at either end of the line.
  return std::string(mx::jsTrim(mx::CSVLine(row.Email, mx::classOf(row))));
}

}  // namespace app
