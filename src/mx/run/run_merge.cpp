#include "mx/run/run.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

// Delivery of each domain's rows into the run's row list and live counts, and what readers see of both.

namespace mx {

void Run::deliver(std::vector<Row> rows) {
  {
    std::lock_guard lock(pendingMu_);
    pending_.push_back(std::move(rows));
  }
  std::vector<std::vector<Row>> batches;
  for (;;) {
    std::unique_lock merging(deliverMu_, std::try_to_lock);
    if (!merging.owns_lock()) return;  // the one merging now takes these rows too
    {
      std::lock_guard lock(pendingMu_);
      std::swap(batches, pending_);
    }
    if (!batches.empty()) merge(batches);
    batches.clear();
    merging.unlock();
    // Rows left while this merge held the lock are merged here, by the last one to hold it.
    std::lock_guard lock(pendingMu_);
    if (pending_.empty()) return;
  }
}

void Run::merge(std::vector<std::vector<Row>>& batches) {
  size_t added = 0;
  {
    std::unique_lock lock(mu_);
    // A batch is one domain, so its rows share one Class: the key is looked up once per run of rows.
    const Class* last = nullptr;
    int64_t* slot = nullptr;
    for (std::vector<Row>& rows : batches) {
      const std::span<const Row> appended = rows_.Append(rows);
      added += appended.size();
      for (const Row& row : appended) {
        if (!slot || row.C.get() != last) {
          last = row.C.get();
          const std::string_view key = SummaryKey(classOf(row));
          auto it = live_.find(key);
          if (it == live_.end()) {
            it = live_.emplace(std::string(key), 0).first;
            liveKeys_.push_back(it->first);
          }
          slot = &it->second;
        }
        ++*slot;
      }
    }
  }
  ++liveVer_;
  Done += static_cast<int64_t>(added);
}

size_t Run::RowCount() const {
  std::shared_lock lock(mu_);
  return rows_.size();
}

std::optional<Row> Run::RowAt(size_t index) const {
  std::shared_lock lock(mu_);
  if (index >= rows_.size()) return std::nullopt;
  return rows_.At(index);
}

RowSnapshot Run::Rows() const {
  std::shared_lock lock(mu_);
  return rows_.Snapshot();
}

LiveCountsSnapshot Run::LiveCounts() const {
  LiveCountsSnapshot out;
  {
    std::shared_lock lock(mu_);
    out.Counts.reserve(liveKeys_.size());
    for (const std::string& key : liveKeys_) out.Counts.push_back(Count{key, live_.at(key), 0});
    out.Version = liveVer_;
  }
  std::stable_sort(out.Counts.begin(), out.Counts.end(),
                   [](const Count& a, const Count& b) { return a.Count > b.Count; });
  return out;
}

}  // namespace mx
