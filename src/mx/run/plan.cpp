// Planning of a run: from raw entries to invalid entries and addresses grouped by domain.

#include "mx/run/plan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mx/input/normalize.h"
#include "mx/task/concurrently.h"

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

// Replaces every entry that is an address by its normalised form, in place, and gives each address the
// hashes of its text and of its domain (entries that are not addresses get kNotAddress twice; a real
// hash of 0 is moved to 1). The hashing is done here because this part runs on several threads:
// entries are split into one contiguous share per thread, and each thread touches only its own.
std::vector<uint64_t> normalizeInPlace(std::vector<std::string>& entries, int threads) {
  std::vector<uint64_t> hashes(entries.size() * 2, kNotAddress);
  auto share = [&](size_t from, size_t to) {
    const std::hash<std::string_view> hash;
    for (size_t i = from; i < to; ++i) {
      std::string address = NormalizeEmail(entries[i]);
      if (address.empty()) continue;
      // Copied into the entry's own buffer when it fits (the normal case: normalising rarely lengthens),
      // so the list's million small blocks stay in use instead of being freed for a million new ones.
      if (address.size() <= entries[i].capacity()) {
        entries[i].assign(address);
      } else {
        entries[i] = std::move(address);
      }
      const std::string_view a = entries[i];
      hashes[2 * i] = std::max<uint64_t>(hash(a), 1);
      hashes[2 * i + 1] = std::max<uint64_t>(hash(a.substr(a.rfind('@') + 1)), 1);
    }
  };
  const size_t n = entries.size();
  const size_t parts = std::min(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(n / 4096, 1));
  std::vector<Concurrently> helpers;
  size_t from = 0;
  for (size_t t = 1; t < parts; ++t) {
    const size_t to = n * t / parts;
    helpers.emplace_back([&share, from, to] { share(from, to); });
    from = to;
  }
  share(from, n);
  for (Concurrently& helper : helpers) helper.join();
  return hashes;
}

// Drops from each domain's chain the addresses seen before in it, keeping the first of each in place: equal
// addresses have equal domains, so a set per domain finds every repeat, and it never needs room for more
// than the largest domain's addresses (a set over the whole list took 8 bytes a slot, two slots an address).
void dropRepeats(std::vector<std::string>& entries, const std::vector<uint64_t>& hashes, std::vector<uint32_t>& next,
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
      while (slots[s] != kEmpty && (hashes[2 * slots[s]] != hashes[2 * i] || entries[slots[s]] != entries[i]))
        s = (s + 1) & mask;
      if (slots[s] == kEmpty) {
        slots[s] = i;
        prev = i;
        continue;
      }
      next[prev] = next[i];  // a repeat: unlinked and dropped; the first of a chain is never one
      std::string{}.swap(entries[i]);
      --sizes[d];
    }
  }
}

}  // namespace

plan buildPlan(std::vector<std::string> entries, bool dedupe, int threads) {
  plan p;
  const size_t n = entries.size();
  // First the domains and, per position, the next address of the same domain (a chain per domain).
  constexpr uint32_t kEnd = UINT32_MAX;
  std::vector<uint32_t> next(n, kEnd);
  std::vector<uint32_t> first, last, sizes;  // per domain
  {
    const std::vector<uint64_t> hashes = normalizeInPlace(entries, threads);
    indexSet domainIndex;
    for (size_t i = 0; i < n; ++i) {
      const auto at = static_cast<uint32_t>(i);
      if (hashes[2 * i] == kNotAddress) {
        p.invalid.push_back(std::move(entries[i]));
        continue;
      }
      const std::string_view address = entries[i];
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
    if (dedupe) dropRepeats(entries, hashes, next, first, sizes, kEnd);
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
    // Packed: a third of the place of a string; the entry's block goes as its packed copy comes, so the heap
    // reuses one for the other.
    for (uint32_t i = first[d]; i != kEnd; i = next[i], ++pos) {
      p.chunks[pos / plan::kChunk][pos % plan::kChunk] = PackedText(entries[i]);
      std::string{}.swap(entries[i]);
    }
  }
  return p;
}

}  // namespace mx
