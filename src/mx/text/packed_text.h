#pragma once
// An immutable text held through one pointer: 8 bytes where a std::string takes 32, for records kept by
// the million (a run's rows). Its length and characters sit behind the pointer. A text is either owned
// (a heap block of its own) or lent: placed in a block that a container keeps for as long as the text
// lives (PackedTextBlocks, such as the row list's and the run plan's), which costs no allocation per text. Copying
// always makes an owned text, so a copy may outlive the block the original was lent from; moving keeps
// what it was, so only the container that lends a text may move it.
// Thread-safety: the text never changes; any number of threads may read one at once. PackedTextBlocks lends
// on one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mx {

class PackedText {
 public:
  PackedText() = default;
  PackedText(std::string_view s) {
    if (s.empty()) return;
    auto* at = static_cast<char*>(::operator new(PlacedSize(s.size())));
    Place(at, s);
    bits_ = reinterpret_cast<uintptr_t>(at);
  }
  PackedText(const std::string& s) : PackedText(std::string_view(s)) {}
  PackedText(const char* s) : PackedText(std::string_view(s)) {}
  PackedText(const PackedText& o) : PackedText(o.view()) {}
  PackedText(PackedText&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  PackedText& operator=(PackedText o) noexcept {
    std::swap(bits_, o.bits_);
    return *this;
  }
  ~PackedText() {
    if (bits_ != 0 && (bits_ & kLent) == 0) ::operator delete(reinterpret_cast<char*>(bits_));
  }

  // The bytes Place writes for a text of n characters: its length, the characters, and a byte of padding
  // when that keeps the next placement at an even address (the low bit of the pointer marks a lent text).
  static constexpr size_t PlacedSize(size_t n) { return (sizeof(uint32_t) + n + 1) & ~size_t{1}; }
  // Writes s at `at` as a lent text reads it. REQUIRES: at is even and has PlacedSize(s.size()) bytes;
  // s is shorter than 4 GiB.
  static void Place(char* at, std::string_view s) {
    const auto n = static_cast<uint32_t>(s.size());
    std::memcpy(at, &n, sizeof n);
    std::memcpy(at + sizeof n, s.data(), s.size());
  }
  // The text placed at `at` by Place. REQUIRES: the block holding it outlives the result and every text
  // moved from it.
  static PackedText Lent(const char* at) {
    PackedText t;
    t.bits_ = reinterpret_cast<uintptr_t>(at) | kLent;
    return t;
  }
  // A lent text stays lent from the same block; an owned one is copied. For containers that copy their
  // own texts into a new home while keeping the blocks.
  static PackedText SameBlock(const PackedText& t) {
    if ((t.bits_ & kLent) == 0) return t;
    PackedText out;
    out.bits_ = t.bits_;
    return out;
  }

  std::string_view view() const {
    if (bits_ == 0) return {};
    const char* at = reinterpret_cast<const char*>(bits_ & ~kLent);
    uint32_t n;
    std::memcpy(&n, at, sizeof n);
    return {at + sizeof n, n};
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }
  bool lent() const { return (bits_ & kLent) != 0; }
  size_t size() const { return view().size(); }

  friend bool operator==(const PackedText& a, const PackedText& b) { return a.view() == b.view(); }
  friend bool operator==(const PackedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PackedText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PackedText& a, const char* b) { return a.view() == b; }
  friend std::string operator+(const PackedText& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(std::string a, const PackedText& b) { return a.append(b.view()); }
  friend std::string operator+(const char* a, const PackedText& b) { return std::string(a).append(b.view()); }
  friend std::ostream& operator<<(std::ostream& os, const PackedText& t) { return os << t.view(); }

 private:
  static constexpr uintptr_t kLent = 1;
  uintptr_t bits_ = 0;  // 0: the empty text; else the placed text's address, kLent set when lent
};

// Blocks that texts are lent from, filled one after another: millions of texts without an allocation each.
// A lent text must not outlive the blocks.
class PackedTextBlocks {
 public:
  static constexpr size_t kBlock = 1 << 20;

  // The text s placed in the current block, or in a new one when it does not fit.
  PackedText Lend(std::string_view s) {
    const size_t need = PackedText::PlacedSize(s.size());
    if (blocks_.empty() || room_ - used_ < need) {
      room_ = kBlock > need ? kBlock : need;
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    PackedText::Place(at, s);
    used_ += need;
    return PackedText::Lent(at);
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t room_ = 0;  // the size of the last block
  size_t used_ = 0;  // of the last block
};

}  // namespace mx
