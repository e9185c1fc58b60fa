#pragma once
// The row list of a run: append-only, read by many threads while one writer appends.
//
// Rows live in one block allocated once with room for every row the run can produce (the run knows
// that number after planning), so a row never moves once appended. Their addresses are lent from text
// blocks (packed_text.h): those the run's plan packed them into, which the list keeps, or the list's own,
// filled one after another with copies of the rest: a run holds each address once, without an allocation
// of its own. A snapshot is the row block's shared reference (which keeps the text blocks too),
// its first-row pointer and the count at the time it was taken: taking one copies no row, and it stays
// valid (a consistent prefix) however long it is kept and whatever the writer appends. Should more rows
// come than were reserved, the writer moves to a new, larger block holding copies that share the text
// blocks; snapshots already taken keep the old block alive. One contiguous block also lets the final
// export read all rows as one span without a copy.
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
#include "mx/text/packed_text.h"

namespace mx {

namespace rowstore {

struct Block {
  // Declared first: they outlive the rows that point into them.
  std::shared_ptr<PackedTextBlocks> texts;  // the addresses the list copied in
  std::shared_ptr<const void> lentFrom;     // the owner of the blocks the rest are lent from
  std::vector<Row> rows;
};

}  // namespace rowstore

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
  RowSnapshot(std::shared_ptr<const rowstore::Block> block, size_t size)
      : block_(std::move(block)), data_(block_->rows.data()), size_(size) {}
  std::shared_ptr<const rowstore::Block> block_;
  const Row* data_ = nullptr;
  size_t size_ = 0;
};

class RowStore {
 public:
  // lentFrom: the owner of the blocks that appended rows' lent addresses are lent from (the run's plan).
  explicit RowStore(size_t reserve = 0, std::shared_ptr<const void> lentFrom = {})
      : block_(std::make_shared<rowstore::Block>()) {
    block_->texts = std::make_shared<PackedTextBlocks>();
    block_->lentFrom = std::move(lentFrom);
    block_->rows.reserve(reserve);
  }

  size_t size() const { return size_; }

  // Copies the rows in at the end, an owned address into the text blocks and a lent one as it is; returns
  // the span of the appended rows, valid until the next Append. REQUIRES: every lent address is lent from
  // the blocks of lentFrom.
  std::span<const Row> Append(std::span<Row> rows) {
    if (block_->rows.size() + rows.size() > block_->rows.capacity()) grow(rows.size());
    std::vector<Row>& to = block_->rows;
    const size_t first = to.size();
    for (Row& r : rows)
      to.push_back(Row{r.Email.lent() ? std::move(r.Email) : block_->texts->Lend(r.Email), std::move(r.C)});
    size_ = to.size();
    return {to.data() + first, rows.size()};
  }

  RowSnapshot Snapshot() const { return RowSnapshot(block_, size_); }
  const Row& At(size_t i) const { return block_->rows[i]; }  // REQUIRES: i < size()

 private:
  // A new block with copies: a snapshot may still be reading the old one, so nothing is moved out of it.
  void grow(size_t extra) {
    auto next = std::make_shared<rowstore::Block>();
    next->texts = block_->texts;
    next->lentFrom = block_->lentFrom;
    next->rows.reserve(std::max(block_->rows.capacity() * 2, block_->rows.size() + extra));
    for (const Row& r : block_->rows) next->rows.push_back(Row{PackedText::SameBlock(r.Email), r.C});
    block_ = std::move(next);
  }

  std::shared_ptr<rowstore::Block> block_;
  size_t size_ = 0;
};

}  // namespace mx
