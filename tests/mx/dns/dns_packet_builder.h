#pragma once
// A fluent builder of DNS messages for tests: responses that real servers send and ones they never do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mx::test {

class PacketBuilder {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // A response header: QR set, RD and RA set, the counts given.
  PacketBuilder& header(std::uint16_t id, int rcode = 0, std::uint16_t qd = 1, std::uint16_t an = 0, bool tc = false,
                        bool qr = true) {
    u16(id);
    u8(static_cast<std::uint8_t>((qr ? 0x80 : 0) | (tc ? 0x02 : 0) | 0x01));
    u8(static_cast<std::uint8_t>(0x80 | (rcode & 0x0F)));
    u16(qd).u16(an).u16(0).u16(0);
    return *this;
  }
  // An uncompressed name; "" is the root.
  PacketBuilder& name(std::string_view n) {
    std::size_t start = 0;
    while (!n.empty() && start <= n.size()) {
      std::size_t dot = n.find('.', start);
      if (dot == std::string_view::npos) dot = n.size();
      u8(static_cast<std::uint8_t>(dot - start));
      for (std::size_t i = start; i < dot; ++i) u8(static_cast<std::uint8_t>(n[i]));
      start = dot + 1;
    }
    return u8(0);
  }
  PacketBuilder& pointer(std::uint16_t target) { return u16(static_cast<std::uint16_t>(0xC000 | target)); }
  PacketBuilder& question(std::string_view n, std::uint16_t type) { return name(n).u16(type).u16(1); }
  // Record header after the owner name: type, class IN, TTL 300, RDLENGTH.
  PacketBuilder& rrHeader(std::uint16_t type, std::uint16_t rdlen) {
    return u16(type).u16(1).u16(0).u16(300).u16(rdlen);
  }
  PacketBuilder& mx(std::string_view owner, std::uint16_t pref, std::string_view host) {
    name(owner);
    PacketBuilder rd;
    rd.u16(pref).name(host);
    rrHeader(15, static_cast<std::uint16_t>(rd.bytes_.size()));
    return raw(rd.bytes_);
  }
  PacketBuilder& a(std::string_view owner, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return name(owner).rrHeader(1, 4).u8(b0).u8(b1).u8(b2).u8(b3);
  }
  PacketBuilder& aaaa(std::string_view owner, const Bytes& sixteen) {
    return name(owner).rrHeader(28, 16).raw(sixteen);
  }
  PacketBuilder& cname(std::string_view owner, std::string_view target) {
    name(owner);
    PacketBuilder rd;
    rd.name(target);
    rrHeader(5, static_cast<std::uint16_t>(rd.bytes_.size()));
    return raw(rd.bytes_);
  }
  PacketBuilder& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  PacketBuilder& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  PacketBuilder& raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Drops the last n bytes (a message cut in transit).
  PacketBuilder& cut(std::size_t n) {
    bytes_.resize(bytes_.size() - n);
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  Bytes build() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace mx::test
