// Planning of a run: from raw entries to invalid entries and addresses grouped by domain.

#include "mx/run/plan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mx/input/normalize.h"
#include "mx/task/concurrently.h"
#include "platform/process.h"

namespace mx {
namespace {

// A set of texts held elsewhere, as indexes into their list rather than copies: an open-addressing
// table of (index, hash tag) that compares through the list. 8 bytes a slot, half the slots used at
// most.
class indexSet {
 public:
  static constexpr uint32_t kMissing = UINT32_MAX;

  indexSet() : slots_(1024) {}

  // The index of the text equal to `text` already in the set, or kMissing after adding `index` for it
  // (texts[index] must then be that text before the next call).
  uint32_t findOrAdd(const std::vector<std::string>& texts, std::string_view text, uint32_t index, uint64_t hash) {
    if ((used_ + 1) * 2 > slots_.size()) grow(texts);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.index == kEmpty) {
        s = {index, tag(hash)};
        ++used_;
        return kMissing;
      }
      if (s.tag == tag(hash) && texts[s.index] == text) return s.index;
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct slot {
    uint32_t index = kEmpty;
    uint32_t tag = 0;
  };
  static uint32_t tag(uint64_t h) { return static_cast<uint32_t>(h >> 32); }

  void grow(const std::vector<std::string>& texts) {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.index == kEmpty) continue;
      size_t i = std::hash<std::string_view>{}(texts[s.index]) & mask;
      while (slots_[i].index != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;
  size_t used_ = 0;
};

constexpr uint64_t kNotAddress = 0;  // hash mark of an entry that is not an address

// The entries of a run: those shared with their owner, read only, then those handed over.
struct entryList {
  std::span<const std::string> shared;
  std::vector<std::string>& owned;

  size_t size() const { return shared.size() + owned.size(); }
  const std::string& operator[](size_t i) const { return i < shared.size() ? shared[i] : owned[i - shared.size()]; }
};

// Entries normalised per round: between rounds the heap hands back the pages of the entries handed over.
constexpr size_t kRound = 1 << 20;

// The normalised form of every entry that is an address, lent from the blocks, one set per thread, with the
// hashes of its text and of its domain (entries that are not addresses get an empty text and kNotAddress
// twice; a real hash of 0 is moved to 1). The entries handed over that are addresses are emptied as their
// packed forms come, a round at a time, so the list's blocks go while the packed texts grow. This part
// runs on several threads: each round's entries are split into one contiguous share per thread, and each
// thread touches only its own.
void normalizeAll(entryList entries, std::vector<PackedText>& packed, std::vector<uint64_t>& hashes,
                  std::vector<PackedTextBlocks>& blocks, int threads) {
  const size_t n = entries.size();
  packed.resize(n);
  hashes.assign(n * 2, kNotAddress);
  auto share = [&](size_t from, size_t to, PackedTextBlocks& into) {
    const std::hash<std::string_view> hash;
    for (size_t i = from; i < to; ++i) {
      std::string address = NormalizeEmail(entries[i]);
      if (address.empty()) continue;
      if (i >= entries.shared.size()) std::string{}.swap(entries.owned[i - entries.shared.size()]);
      packed[i] = into.Lend(address);
      const std::string_view a = packed[i];
      hashes[2 * i] = std::max<uint64_t>(hash(a), 1);
      hashes[2 * i + 1] = std::max<uint64_t>(hash(a.substr(a.rfind('@') + 1)), 1);
    }
  };
  const size_t parts = std::min(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(n / 4096, 1));
  blocks.resize(parts);
  for (size_t begin = 0; begin < n; begin += kRound) {
    const size_t end = std::min(n, begin + kRound), count = end - begin;
    const size_t shares = std::min(parts, std::max<size_t>(count / 4096, 1));
    std::vector<Concurrently> helpers;
    size_t from = begin;
    for (size_t t = 1; t < shares; ++t) {
      const size_t to = begin + count * t / shares;
      helpers.emplace_back([&share, &blocks, from, to, t] { share(from, to, blocks[t]); });
      from = to;
    }
    share(from, end, blocks[0]);
    for (Concurrently& helper : helpers) helper.join();
    if (end > entries.shared.size()) platform::releaseFreeMemory();
  }
}

// Drops from each domain's chain the addresses seen before in it, keeping the first of each in place: equal
// addresses have equal domains, so a set per domain finds every repeat, and it never needs room for more
// than the largest domain's addresses (a set over the whole list took 8 bytes a slot, two slots an address).
void dropRepeats(std::vector<PackedText>& packed, const std::vector<uint64_t>& hashes, std::vector<uint32_t>& next,
                 const std::vector<uint32_t>& first, std::vector<uint32_t>& sizes, uint32_t end) {
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint32_t> slots;
  for (size_t d = 0; d < first.size(); ++d) {
    if (sizes[d] < 2) continue;
    size_t size = 4;
    while (size < size_t{sizes[d]} * 2) size *= 2;
    slots.assign(size, kEmpty);
    const size_t mask = size - 1;
    for (uint32_t i = first[d], prev = end; i != end; i = next[i]) {
      size_t s = static_cast<size_t>(hashes[2 * i]) & mask;
      while (slots[s] != kEmpty && (hashes[2 * slots[s]] != hashes[2 * i] || packed[slots[s]] != packed[i]))
        s = (s + 1) & mask;
      if (slots[s] == kEmpty) {
        slots[s] = i;
        prev = i;
        continue;
      }
      next[prev] = next[i];  // a repeat: unlinked and dropped; the first of a chain is never one
      packed[i] = PackedText();
      --sizes[d];
    }
  }
}

}  // namespace

plan buildPlan(std::vector<std::string> entries, bool dedupe, int threads) {
  return buildPlan({}, std::move(entries), dedupe, threads);
}

plan buildPlan(std::span<const std::string> shared, std::vector<std::string> owned, bool dedupe, int threads) {
  plan p;
  const entryList entries{shared, owned};
  const size_t n = entries.size();
  // First the domains and, per position, the next address of the same domain (a chain per domain).
  constexpr uint32_t kEnd = UINT32_MAX;
  std::vector<uint32_t> next(n, kEnd);
  std::vector<uint32_t> first, last, sizes;  // per domain
  std::vector<PackedText> packed;
  auto blocks = std::make_shared<std::vector<PackedTextBlocks>>();
  p.texts = blocks;
  {
    std::vector<uint64_t> hashes;
    normalizeAll(entries, packed, hashes, *blocks, threads);
    indexSet domainIndex;
    for (size_t i = 0; i < n; ++i) {
      const auto at = static_cast<uint32_t>(i);
      if (hashes[2 * i] == kNotAddress) {
        if (i < shared.size()) {
          p.invalid.push_back(shared[i]);
        } else {
          p.invalid.push_back(std::move(owned[i - shared.size()]));
        }
        continue;
      }
      const std::string_view address = packed[i];
      const std::string_view domain = address.substr(address.rfind('@') + 1);
      const auto fresh = static_cast<uint32_t>(p.domains.size());
      uint32_t d = domainIndex.findOrAdd(p.domains, domain, fresh, hashes[2 * i + 1]);
      if (d == indexSet::kMissing) {
        d = fresh;
        p.domains.emplace_back(domain);
        first.push_back(at);
        last.push_back(at);
        sizes.push_back(0);
      } else {
        next[last[d]] = at;
        last[d] = at;
      }
      ++sizes[d];
    }
    std::vector<std::string>().swap(owned);  // every entry handed over is packed or invalid by now
    if (dedupe) dropRepeats(packed, hashes, next, first, sizes, kEnd);
  }  // the hashes go before the addresses are moved

  // Then the addresses moved into their domain's positions.
  p.start.resize(p.domains.size() + 1);
  for (size_t d = 0; d < p.domains.size(); ++d) p.start[d + 1] = p.start[d] + sizes[d];
  const size_t total = p.addressCount();
  const size_t chunkCount = (total + plan::kChunk - 1) / plan::kChunk;
  p.untaken = std::make_unique<std::atomic<uint32_t>[]>(chunkCount);
  for (size_t c = 0; c < chunkCount; ++c) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(plan::kChunk, total - c * plan::kChunk));
    p.chunks.push_back(std::make_unique<PackedText[]>(size));
    p.untaken[c].store(size, std::memory_order_relaxed);
  }
  for (size_t d = 0; d < p.domains.size(); ++d) {
    uint32_t pos = p.start[d];
    for (uint32_t i = first[d]; i != kEnd; i = next[i], ++pos)
      p.chunks[pos / plan::kChunk][pos % plan::kChunk] = std::move(packed[i]);
  }
  return p;
}

}  // namespace mx
