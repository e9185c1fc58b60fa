// Planning of a run: from raw entries to invalid entries and addresses grouped by domain.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mx/normalize.h"
#include "mx/run.h"

namespace mx {
namespace {

// The addresses seen so far, as positions in the plan's member lists rather than copies of the texts:
// an open-addressing table of (domain, member) pairs that compares through the plan. A list of a
// million addresses then costs 8 bytes a slot instead of a second copy of every address.
class seenAddresses {
 public:
  explicit seenAddresses(const std::vector<std::vector<std::string>>& members) : members_(members) {}

  // True when the address was not seen before; it is then remembered at (domain, member), the position
  // the caller appends it to next.
  bool insert(std::string_view address, uint32_t domain, uint32_t member) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t at = find(address, hash(address));
    if (slots_[at].domain != kEmpty) return false;
    slots_[at] = {domain, member};
    ++used_;
    return true;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct slot {
    uint32_t domain = kEmpty;
    uint32_t member = 0;
  };

  static size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  std::string_view text(const slot& s) const { return members_[s.domain][s.member]; }

  // The slot holding the address, or the empty slot where it belongs.
  size_t find(std::string_view address, size_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask)
      if (slots_[i].domain == kEmpty || text(slots_[i]) == address) return i;
  }

  void grow() {
    std::vector<slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.domain == kEmpty) continue;
      size_t i = hash(text(s)) & mask;
      while (slots_[i].domain != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  const std::vector<std::vector<std::string>>& members_;
  std::vector<slot> slots_;
  size_t used_ = 0;
};

}  // namespace

const ClassRef& InvalidEntryClass() {
  static const ClassRef invalid = [] {
    auto c = std::make_shared<Class>();
    c->Classification = std::string(kLabelInvalidEmail);
    c->Error = "invalid-email";
    c->Status = "invalid";
    return ClassRef(std::move(c));
  }();
  return invalid;
}

plan buildPlan(std::vector<std::string> entries, bool dedupe) {
  plan p;
  std::unordered_map<std::string, uint32_t> domainIndex;
  seenAddresses seen(p.members);
  for (std::string& entry : entries) {
    std::string address = NormalizeEmail(entry);
    if (address.empty()) {
      p.invalid.push_back(std::move(entry));
      continue;
    }
    std::string{}.swap(entry);  // the raw text is no longer needed
    const std::string_view domain = std::string_view(address).substr(address.rfind('@') + 1);
    auto [it, added] = domainIndex.try_emplace(std::string(domain), static_cast<uint32_t>(p.domains.size()));
    if (added) {
      p.domains.push_back(it->first);
      p.members.emplace_back();
    }
    std::vector<std::string>& list = p.members[it->second];
    if (dedupe && !seen.insert(address, it->second, static_cast<uint32_t>(list.size()))) continue;
    list.push_back(std::move(address));
  }
  return p;
}

std::string durationText(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const int64_t ns = d.count();
  const int64_t half = 500'000'000;
  int64_t secs = (ns >= 0 ? ns + half : ns - half) / 1'000'000'000;
  std::string out;
  if (secs < 0) {
    out = "-";
    secs = -secs;
  }
  const int64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s) + "s";
  return out;
}

}  // namespace mx
