#include "mx/dns/dnswire.h"

#include <algorithm>
#include <array>

#include "mx/dns/bytereader.h"
#include "mx/dns/ipaddr.h"
#include "platform/random.h"

namespace mx {
namespace {

constexpr std::uint16_t kAdvertisedUDPSize = 1232;
constexpr int kMaxNameSteps = 64;  // labels and pointers together, per name
// No DNS name is longer: compression pointers cannot make a small message hold names of kilobytes.
constexpr std::size_t kMaxNameWire = 255;

// A name read from a message, dotted, held without an allocation: what the question check and the
// answers' owners need. A name passes kMaxNameWire on the wire before its text would fill the buffer.
struct nameText {
  std::array<char, kMaxNameWire> chars;
  std::size_t size = 0;
  std::string_view view() const { return {chars.data(), size}; }
};

// Reads a possibly compressed name at offset into out; the offset after the name in the record.
WireResult<std::size_t> readNameInto(std::span<const std::uint8_t> msg, std::size_t offset, nameText& out) {
  ByteReader r(msg, offset);
  out.size = 0;
  bool jumped = false;
  std::size_t after = 0;
  int labels = 0;
  for (int steps = 0;; ++steps) {
    if (steps >= kMaxNameSteps) return plainFail("name loop");
    auto len = r.u8();
    if (!len) return plainFail("short name");
    if (*len == 0) return jumped ? after : r.pos();
    if (*len < 0xC0) {
      auto label = r.bytes(*len);
      if (!label) return plainFail("short label");
      // The wire form: each label's length byte and bytes, and the final zero byte.
      if (out.size + (labels > 0 ? 1 : 0) + label->size() + 2 > kMaxNameWire) return plainFail("long name");
      if (labels++ > 0) out.chars[out.size++] = '.';
      std::copy(label->begin(), label->end(), out.chars.begin() + static_cast<std::ptrdiff_t>(out.size));
      out.size += label->size();
      continue;
    }
    auto low = r.u8();
    if (!low) return plainFail("short pointer");
    if (!jumped) {
      after = r.pos();
      jumped = true;
    }
    r.seek((static_cast<std::size_t>(*len & 0x3F) << 8) | *low);
  }
}

}  // namespace

WireResult<DNSQuery> buildQuery(std::string_view name, std::uint16_t qtype) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);

  DNSQuery q;
  // The header, the name's labels (one length byte more than the dots) and the root's zero byte, type and
  // class, and the OPT record, written in place.
  const std::size_t nameWire = name.empty() ? 1 : name.size() + 2;
  q.msg.resize(12 + nameWire + 4 + 11);
  std::uint8_t* p = q.msg.data();
  auto put16 = [&p](std::uint16_t v) {
    *p++ = static_cast<std::uint8_t>(v >> 8);
    *p++ = static_cast<std::uint8_t>(v & 0xFF);
  };
  p += 2;         // the ID, drawn once the name is known to be good
  put16(0x0100);  // RD only
  put16(1);       // QDCOUNT
  put16(0);       // ANCOUNT
  put16(0);       // NSCOUNT
  put16(1);       // ARCOUNT: the OPT record
  if (!name.empty()) {
    std::size_t start = 0;
    while (true) {
      std::size_t dot = name.find('.', start);
      std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (label.empty() || label.size() > 63) return dnsFail("EBADNAME", "bad name");
      *p++ = static_cast<std::uint8_t>(label.size());
      p = std::copy(label.begin(), label.end(), p);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  *p++ = 0;

  std::array<std::uint8_t, 2> id{};
  if (auto r = platform::randomBytes(id); !r) return plainFail(r.error().message);
  q.msg[0] = id[0];
  q.msg[1] = id[1];
  put16(qtype);
  put16(1);  // IN
  *p++ = 0;  // OPT owner: root
  put16(41);
  put16(kAdvertisedUDPSize);
  put16(0);  // TTL: extended RCODE, version, flags
  put16(0);
  put16(0);  // RDLENGTH
  q.id = static_cast<std::uint16_t>((id[0] << 8) | id[1]);
  q.name = std::string(name);
  q.qtype = qtype;
  return q;
}

WireResult<NameRead> readName(std::span<const std::uint8_t> msg, std::size_t offset) {
  nameText text;
  auto next = readNameInto(msg, offset, text);
  if (!next) return std::unexpected(next.error());
  return NameRead{std::string(text.view()), *next};
}

namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The header and the answers; with asked set, the question section must be exactly that question.
WireResult<parsedAnswer> parse(std::span<const std::uint8_t> msg, std::uint16_t id, std::uint16_t qtype,
                               const DNSQuery* asked) {
  if (msg.size() < 12) return plainFail("short response");
  ByteReader hdr(msg);
  std::uint16_t gotID = *hdr.u16();
  std::uint8_t flags1 = *hdr.u8();
  std::uint8_t flags2 = *hdr.u8();
  if (gotID != id || (flags1 & 0x80) == 0) return plainFail("mismatched response");
  std::uint16_t qdcount = *hdr.u16();
  std::uint16_t ancount = *hdr.u16();

  parsedAnswer ans;
  ans.rcode = flags2 & 0x0F;
  ans.tc = (flags1 & 0x02) != 0;

  if (asked && qdcount != 1) return plainFail("mismatched question");
  std::size_t off = 12;
  nameText name;  // the question's and the owners' names: checked or passed over, never kept
  for (unsigned i = 0; i < qdcount; ++i) {
    auto next = readNameInto(msg, off, name);
    if (!next) return std::unexpected(next.error());
    if (asked) {
      ByteReader q(msg, *next);
      auto type = q.u16();
      auto cls = q.u16();
      if (!type || !cls || *type != asked->qtype || *cls != 1 || !sameNameIgnoringCase(name.view(), asked->name))
        return plainFail("mismatched question");
    }
    off = *next + 4;  // type and class, unchecked: a later read past the end fails on its own
  }

  for (unsigned i = 0; i < ancount; ++i) {
    auto ownerEnd = readNameInto(msg, off, name);
    if (!ownerEnd) break;
    ByteReader rr(msg, *ownerEnd);
    if (rr.remaining() < 10) break;
    std::uint16_t type = *rr.u16();
    rr.skip(6);  // class and TTL are not read
    std::uint16_t rdlen = *rr.u16();
    std::size_t rdstart = rr.pos();
    auto rdata = rr.bytes(rdlen);
    if (!rdata) break;
    off = rdstart + rdlen;

    if (ans.mx.size() + ans.ips.size() >= kMaxAnswerRecords) break;
    if (type == kTypeMX && qtype == kTypeMX && rdlen > 2) {
      ByteReader pr(*rdata);
      std::uint16_t pref = *pr.u16();
      // The exchange may point anywhere in the message, so it is read from the whole message.
      if (auto host = readName(msg, rdstart + 2)) ans.mx.push_back(mxRec{pref, std::move(host->name)});
    } else if (type == kTypeA && qtype == kTypeA && rdlen == 4) {
      ans.ips.push_back(formatIPv4(rdata->first<4>()));
    } else if (type == kTypeAAAA && qtype == kTypeAAAA && rdlen == 16) {
      ans.ips.push_back(formatIPv6(rdata->first<16>()));
    }
  }
  return ans;
}

}  // namespace

WireResult<parsedAnswer> parseResponse(std::span<const std::uint8_t> msg, std::uint16_t id, std::uint16_t qtype) {
  return parse(msg, id, qtype, nullptr);
}

WireResult<parsedAnswer> parseReply(std::span<const std::uint8_t> msg, const DNSQuery& q) {
  return parse(msg, q.id, q.qtype, &q);
}

}  // namespace mx
