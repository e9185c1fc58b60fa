#pragma once
// The DNS wire pieces of the benchmarks' own servers (bench_slow_dns, bench_rule_dns): reading a query's
// question and writing an answer to it. Plain functions over bytes, no libmx; each call stands alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bench::dns {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeMX = 15;
inline constexpr std::uint16_t kTypeAAAA = 28;
inline constexpr std::uint8_t kRcodeServFail = 2;
inline constexpr std::uint8_t kRcodeNXDomain = 3;
inline constexpr std::uint32_t kTTL = 300;

inline std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// FNV-1a of the lower-cased name without its trailing dot; the benchmark scripts compute the same hash to
// know what each name gets.
inline std::uint32_t nameHash(std::string_view lowerName) {
  std::uint32_t h = 2166136261u;
  for (const char c : lowerName) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

// A host name in uncompressed wire form; false for an empty or over-long label.
inline bool putName(std::string& out, std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  while (!name.empty()) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    out.push_back(static_cast<char>(label.size()));
    out.append(label);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  }
  out.push_back('\0');
  return true;
}

struct Question {
  std::string name;  // lower-cased, without the trailing dot
  std::uint16_t type = 0;
  size_t end = 0;  // where the question section ends in the query
};

// The question of a standard query with one question; nullopt for anything else (a response, another
// opcode, a damaged name).
inline std::optional<Question> readQuestion(const unsigned char* q, size_t n) {
  if (n < 12) return std::nullopt;
  const unsigned flags = static_cast<unsigned>(q[2]) << 8 | q[3];
  const unsigned qdcount = static_cast<unsigned>(q[4]) << 8 | q[5];
  if ((flags & 0x8000) != 0 || ((flags >> 11) & 0xF) != 0 || qdcount != 1) return std::nullopt;
  size_t off = 12;
  std::string name;
  while (true) {
    if (off >= n) return std::nullopt;
    const size_t len = q[off];
    if (len == 0) break;
    if (len > 63 || off + 1 + len >= n || name.size() + len + 1 > 255) return std::nullopt;
    if (!name.empty()) name.push_back('.');
    name.append(reinterpret_cast<const char*>(q + off + 1), len);
    off += 1 + len;
  }
  if (off + 5 > n) return std::nullopt;
  return Question{lowerASCII(name), static_cast<std::uint16_t>(q[off + 1] << 8 | q[off + 2]), off + 5};
}

// The header and question of the answer to query q: its ID, QR, AA, its RD, RA and rcode; then the
// records appended with addRecord, whose number is answers.
inline void startAnswer(std::string& out, const unsigned char* q, const Question& question, std::uint8_t rcode,
                        std::uint16_t answers) {
  out.clear();
  out.append(reinterpret_cast<const char*>(q), 2);
  out.push_back(static_cast<char>(0x80 | 0x04 | (q[2] & 0x01)));
  out.push_back(static_cast<char>(0x80 | rcode));
  put16(out, 1);
  put16(out, answers);
  put16(out, 0);
  put16(out, 0);
  out.append(reinterpret_cast<const char*>(q + 12), question.end - 12);
}

// A record for the question's name (a pointer to it) with rdata in wire form.
inline void addRecord(std::string& out, std::uint16_t type, std::string_view rdata) {
  put16(out, 0xC00C);
  put16(out, type);
  put16(out, 1);
  put32(out, kTTL);
  put16(out, static_cast<std::uint16_t>(rdata.size()));
  out.append(rdata);
}

}  // namespace bench::dns
