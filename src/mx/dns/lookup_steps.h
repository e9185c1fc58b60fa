#pragma once
// The judgement of direct lookups as steps: what to ask next and what an answer means, apart from how
// the question travels. A blocking caller asks each question and waits; an event loop keeps many
// lookups in flight and feeds each answer as it arrives. Both drive these same records, so the rules
// for retries, response codes, empty answers and the address fallback exist once.
//
// Each record is driven by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/dns/dnswire.h"
#include "mx/dns/result.h"

namespace mx {

struct MXPair;

// A lookup that failed with this status and message.
DNSResult failedResult(std::string status, std::string error);
// The outcome of a domain's MX records from the given mode: "ok" with the sorted hosts, or "null-mx"
// when no record names a host.
DNSResult mxResult(std::vector<MXPair> pairs, std::string_view source);

// One pass over the servers in order: the first answer with response code 0 wins; NXDOMAIN and
// unexpected codes end the pass at once; SERVFAIL, NOTIMP, REFUSED and network failures move on, and
// the last of them is the outcome. An empty list gives "DNS timeout".
//
// A driver may ask a later server before the pass reaches it (feedAt): its outcome is held until every
// server before it has failed, so the pass ends as the one that asks each server in turn, whatever order
// the outcomes come in.
class ServerPass {
 public:
  ServerPass(const std::vector<std::string>& servers, std::string_view name);

  // The server the pass waits for now; null once the pass has its outcome.
  const std::string* next() const;
  // Where next() is in the server list. REQUIRES: next() is not null.
  std::size_t position() const { return index_; }
  // The outcome of asking next().
  void feed(WireResult<parsedAnswer> answer) { feedAt(index_, std::move(answer)); }
  // The outcome of asking the server at position, at or after position(); a later one waits its turn.
  void feedAt(std::size_t position, WireResult<parsedAnswer> answer);
  // REQUIRES: next() is null.
  WireResult<parsedAnswer> take();

 private:
  void judge(WireResult<parsedAnswer> answer);

  const std::vector<std::string>* servers_;
  std::string name_;
  std::size_t index_ = 0;
  dnsError last_{"ETIMEOUT", "DNS timeout"};
  std::optional<WireResult<parsedAnswer>> outcome_;
  std::vector<std::optional<WireResult<parsedAnswer>>> early_;  // by position: outcomes ahead of the pass
};

// The MX attempts of one domain: an empty answer is asked again on every remaining attempt, but a later
// attempt that only fails (a lost datagram, SERVFAIL) cannot make the outcome a time-out or an error.
class MXAttempts {
 public:
  explicit MXAttempts(int retries) : retries_(retries) {}

  bool done() const { return outcome_.has_value(); }
  // The outcome of one pass over the servers for the domain's MX records.
  void feed(WireResult<parsedAnswer> answer);
  // The lookup was cancelled before its next attempt.
  void cancel();
  // REQUIRES: done().
  DNSResult take();

 private:
  int retries_;
  int attempt_ = 0;
  bool answeredEmpty_ = false;
  dnsError last_;
  std::optional<DNSResult> outcome_;
};

// The address lookups of the fallback: A, then AAAA, each with the MX lookup's attempts. Any answer (with
// addresses or none) and NXDOMAIN end a type's attempts.
class AddressAttempts {
 public:
  explicit AddressAttempts(int retries) : retries_(retries) {}

  bool done() const { return typeIndex_ >= 2; }
  // The type to ask now. REQUIRES: !done().
  std::uint16_t qtype() const { return typeIndex_ == 0 ? kTypeA : kTypeAAAA; }
  void feed(WireResult<parsedAnswer> answer);
  // The lookup was cancelled: the addresses found so far are the outcome.
  void cancel() { typeIndex_ = 2; }
  std::vector<std::string> take() { return std::move(ips_); }

 private:
  int retries_;
  int typeIndex_ = 0;
  int attempt_ = 0;
  std::vector<std::string> ips_;
};

// A domain's lookup in the "system" mode: its MX records, and when it has none and the fallback is on,
// its addresses (from the servers, else from DNS-over-HTTPS).
class SystemLookup {
 public:
  enum class Need { Query, DoHAddresses, Nothing };

  SystemLookup(std::string domain, int retries, bool fallbackA);

  Need need() const { return need_; }
  const std::string& domain() const { return domain_; }
  // The type of the query to pass over the servers. REQUIRES: need() is Query.
  std::uint16_t qtype() const;
  // The outcome of that pass.
  void answer(WireResult<parsedAnswer> outcome);
  // The addresses DNS-over-HTTPS found. REQUIRES: need() is DoHAddresses.
  void dohAddresses(std::vector<std::string> ips);
  // The lookup was cancelled before its next question.
  void cancel();
  // REQUIRES: need() is Nothing.
  DNSResult take();

 private:
  void afterMX();
  void afterAddresses();
  void finish(std::vector<std::string> ips);

  std::string domain_;
  bool fallbackA_;
  Need need_ = Need::Query;
  MXAttempts mx_;
  AddressAttempts addresses_;
  bool inAddresses_ = false;
  DNSResult mxOutcome_;
  DNSResult outcome_;
};

// Whether a lookup outcome goes on to the address fallback.
inline bool wantsAddresses(const DNSResult& r, bool fallbackA) {
  return !r.OK && fallbackA && r.Status == "no-mx";
}
// The outcome of the address fallback for a domain whose MX outcome was noMX: "a-fallback" with the
// addresses (those of the benchmark range 198.18.0.0/15 left out), or noMX itself when none remain.
DNSResult withAddresses(DNSResult noMX, std::string_view domain, std::vector<std::string> ips, std::string_view source);

}  // namespace mx
