#pragma once
// A bounds-checked read cursor over a byte buffer: the only way the DNS codec touches packet bytes.
// Every read says whether it fit; a failed read leaves the cursor where it was.
// Lifetime: views the caller's buffer, which must outlive the reader. Not thread-safe (a value type).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mx {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data, std::size_t pos = 0) : data_(data), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  bool atEnd() const { return pos_ >= data_.size(); }
  // Bytes left; 0 when the cursor lies at or past the end.
  std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

  // Moves the cursor anywhere; positions past the end are allowed and make every later read fail.
  void seek(std::size_t pos) { pos_ = pos; }

  bool skip(std::size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }

  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }

  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    auto v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }

  // The next n bytes as a view into the buffer.
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    auto v = data_.subspan(pos_, n);
    pos_ += n;
    return v;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

}  // namespace mx
