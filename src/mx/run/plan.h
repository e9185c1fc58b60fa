#pragma once
// Planning a run: every entry normalised, repeated addresses dropped, the addresses grouped by domain.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mx/text/packed_text.h"

namespace mx {

// What planning makes of the entries: the invalid ones, the domains, and each domain's addresses side by
// side. The addresses are packed texts lent from the plan's text blocks (texts), which a run's row list keeps
// for its rows, so each address's characters are held once; the places that hold the texts go chunk by chunk
// while workers take the domains in order.
struct plan {
  std::vector<std::string> invalid;  // raw entries that are not addresses, unchanged, in input order
  std::vector<std::string> domains;  // distinct domains in order of first appearance
  std::shared_ptr<const std::vector<PackedTextBlocks>> texts;  // the addresses' characters

  // The normalised addresses grouped by domain (input order within each), in chunks of kChunk
  // positions: domain d holds positions start[d] to start[d + 1].
  static constexpr uint32_t kChunk = 1u << 15;
  std::vector<uint32_t> start;  // domains.size() + 1 positions once built
  std::vector<std::unique_ptr<PackedText[]>> chunks;
  std::unique_ptr<std::atomic<uint32_t>[]> untaken;  // per chunk: positions not yet taken

  size_t size(size_t d) const { return start[d + 1] - start[d]; }
  size_t addressCount() const { return start.empty() ? 0 : start.back(); }

  // Calls f with each address of domain d, in input order.
  template <typename F>
  void forEachMember(size_t d, F&& f) const {
    for (uint32_t pos = start[d]; pos < start[d + 1]; ++pos) f(std::as_const(chunks[pos / kChunk][pos % kChunk]));
  }

  // Calls f with each address of domain d to be moved from (lent from texts), in input order. A chunk is released as
  // soon as all its positions are taken, so the list's storage shrinks while a run goes on. Each domain is taken once;
  // different domains may be taken on different threads at once.
  template <typename F>
  void takeMembers(size_t d, F&& f) {
    uint32_t pos = start[d];
    const uint32_t end = start[d + 1];
    while (pos < end) {
      const size_t c = pos / kChunk;
      const uint32_t stop = std::min<uint32_t>(end, static_cast<uint32_t>((c + 1) * kChunk));
      PackedText* base = chunks[c].get();
      for (uint32_t at = pos; at < stop; ++at) f(base[at % kChunk]);
      const uint32_t taken = stop - pos;
      if (untaken[c].fetch_sub(taken, std::memory_order_acq_rel) == taken) chunks[c].reset();
      pos = stop;
    }
  }
};

// Normalises every entry (on up to `threads` threads at once; the result does not depend on it); with
// dedupe an address seen before is dropped (invalid entries never are). REQUIRES: fewer than 2^32 - 2
// entries.
plan buildPlan(std::vector<std::string> entries, bool dedupe, int threads = 1);
// The same over the entries of shared followed by those of owned: shared is only read (the caller's list,
// say the window's loaded one, is not copied) and must outlive the call; owned is taken over.
plan buildPlan(std::span<const std::string> shared, std::vector<std::string> owned, bool dedupe, int threads = 1);

}  // namespace mx
