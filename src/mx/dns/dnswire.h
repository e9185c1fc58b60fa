#pragma once
// The DNS message codec (one query with one EDNS(0) OPT record; MX, A and AAAA answers) and the
// transports that carry it to an ordered list of servers over UDP with TCP fallback.
// All functions are thread-safe: they share nothing but the random source for query IDs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/task/context.h"

namespace mx {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeMX = 15;
inline constexpr std::uint16_t kTypeAAAA = 28;

// The DNS layer's error: a short code ("ETIMEOUT", "ENOTFOUND", ...) and a message. Failures that are
// only a text (a damaged message) have an empty Code.
struct dnsError {
  std::string Code;
  std::string Msg;
  // What is shown or logged: Msg, else Code.
  std::string Error() const { return Msg.empty() ? Code : Msg; }
  friend bool operator==(const dnsError&, const dnsError&) = default;
  friend void PrintTo(const dnsError& e, std::ostream* os) { *os << "{" << e.Code << ", \"" << e.Msg << "\"}"; }
};

template <typename T>
using WireResult = std::expected<T, dnsError>;

inline std::unexpected<dnsError> dnsFail(std::string code, std::string msg) {
  return std::unexpected<dnsError>(dnsError{std::move(code), std::move(msg)});
}
inline std::unexpected<dnsError> plainFail(std::string msg) {
  return dnsFail("", std::move(msg));
}

struct mxRec {
  std::uint16_t Pref = 0;
  std::string Host;  // as sent, labels joined by ".", no trailing dot; "" for the root
  friend bool operator==(const mxRec&, const mxRec&) = default;
};

struct parsedAnswer {
  int rcode = 0;  // low four bits of header byte 3
  bool tc = false;
  std::vector<mxRec> mx;         // answer-section MX records, in message order
  std::vector<std::string> ips;  // answer-section A/AAAA addresses, in message order
};

struct DNSQuery {
  std::vector<std::uint8_t> msg;
  std::uint16_t id = 0;  // the first two bytes read big-endian
  std::string name;      // the name asked, without its trailing dot
  std::uint16_t qtype = 0;
};

struct NameRead {
  std::string name;
  std::size_t next = 0;  // offset after the name in the record
};

// Encodes name (one trailing dot allowed) as a recursive query of qtype with a random ID.
// Errors: "EBADNAME" for a label of 0 or more than 63 bytes; the random source's failure.
WireResult<DNSQuery> buildQuery(std::string_view name, std::uint16_t qtype);

// Reads a possibly compressed name at offset; at most 64 labels and pointers per name, and "long name"
// past the 255 bytes a name may take on the wire.
WireResult<NameRead> readName(std::span<const std::uint8_t> msg, std::size_t offset);

// The answer records one message gives at most; a hostile answer of thousands is cut there, so that one
// lookup's result holds at most this many names of 253 characters (64 KiB).
inline constexpr std::size_t kMaxAnswerRecords = 256;

// Reads the header and the answer section. Damage in the question section fails the whole message;
// damage in the answer section only ends the list of answers, as does the kMaxAnswerRecords-th record.
WireResult<parsedAnswer> parseResponse(std::span<const std::uint8_t> msg, std::uint16_t id, std::uint16_t qtype);

// parseResponse for the query q, which also wants the reply's one question to be q's (the name in any
// letter case, the type, class IN): an answer about another name is "mismatched question", so that a
// transport drops it as it drops any datagram that is not the reply.
WireResult<parsedAnswer> parseReply(std::span<const std::uint8_t> msg, const DNSQuery& q);

}  // namespace mx
