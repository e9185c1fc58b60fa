#pragma once
// The row list of a run: append-only, read by many threads while one writer appends.
//
// Rows live in one block allocated once with room for every row the run can produce (the run knows
// that number after planning), so a row never moves once appended. A snapshot is the block's shared
// reference, its first-row pointer and the count at the time it was taken: taking one copies no row,
// and it stays valid (a consistent prefix) however long it is kept and whatever the writer appends.
// Should more rows come than were reserved, the writer moves to a new, larger block holding copies;
// snapshots already taken keep the old block alive. One contiguous block also lets the final export
// read all rows as one span without a copy.
//
// Thread-safety: RowStore itself is not synchronised. The owner serialises Append and Snapshot (the run
// holds its reader-writer lock: exclusive for Append, shared for Snapshot and At). A RowSnapshot is
// immutable and may be read from any thread without locks.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "mx/export/row.h"

namespace mx {

class RowSnapshot {
 public:
  RowSnapshot() = default;

  std::span<const Row> rows() const { return {data_, size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Row& operator[](size_t i) const { return data_[i]; }  // REQUIRES: i < size()
  const Row* begin() const { return data_; }
  const Row* end() const { return data_ + size_; }

 private:
  friend class RowStore;
  RowSnapshot(std::shared_ptr<const std::vector<Row>> block, size_t size)
      : block_(std::move(block)), data_(block_->data()), size_(size) {}
  std::shared_ptr<const std::vector<Row>> block_;
  const Row* data_ = nullptr;
  size_t size_ = 0;
};

class RowStore {
 public:
  explicit RowStore(size_t reserve = 0) : block_(std::make_shared<std::vector<Row>>()) { block_->reserve(reserve); }

  size_t size() const { return size_; }

  // Moves the rows in at the end; returns the span of the appended rows, valid until the next Append.
  std::span<const Row> Append(std::span<Row> rows) {
    if (block_->size() + rows.size() > block_->capacity()) grow(rows.size());
    const size_t first = block_->size();
    for (Row& r : rows) block_->push_back(std::move(r));
    size_ = block_->size();
    return {block_->data() + first, rows.size()};
  }

  RowSnapshot Snapshot() const { return RowSnapshot(block_, size_); }
  const Row& At(size_t i) const { return (*block_)[i]; }  // REQUIRES: i < size()

 private:
  // A new block with copies: a snapshot may still be reading the old one, so nothing is moved out of it.
  void grow(size_t extra) {
    auto next = std::make_shared<std::vector<Row>>();
    next->reserve(std::max(block_->capacity() * 2, block_->size() + extra));
    next->assign(block_->begin(), block_->end());
    block_ = std::move(next);
  }

  std::shared_ptr<std::vector<Row>> block_;
  size_t size_ = 0;
};

}  // namespace mx
