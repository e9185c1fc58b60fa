#pragma once
// DNS transports: one query over UDP with the TCP fallback, a pass over the configured servers, and the
// server list as typed by the user.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/dns/dnswire.h"
#include "mx/dns/udp_pool.h"
#include "mx/task/context.h"

namespace platform {
struct NetError;
}

namespace mx {

// The receive buffer of one UDP answer: room for the largest DNS message there is (a TCP length prefix
// bounds a message to 65,535 bytes, and no UDP datagram is larger). The query advertises 1232 bytes, but
// servers that send more are read whole: a read never cuts a datagram, so a cut answer is never taken
// for a whole one with its later records (a better MX, say) missing.
inline constexpr std::size_t kUDPBufferSize = 64 * 1024;

// One query to one server over UDP; a truncated answer is asked again over TCP within the same
// deadline (now + timeout, or the caller's deadline if earlier). The answer is returned whatever its
// response code. Datagrams that do not parse as the answer to this query (its ID, QR set, its question)
// are dropped. The socket comes from pool when one is given, else it is opened for this query alone.
WireResult<parsedAnswer> exchange(const Context& ctx, std::string_view server, std::string_view name,
                                  std::uint16_t qtype, std::chrono::milliseconds timeout,
                                  UDPSocketPool* pool = nullptr);

// The query, already built, over TCP with two-byte length framing, bounded by deadline; the answer must
// carry the query's ID and question.
WireResult<parsedAnswer> exchangeTCP(const Context& ctx, std::string_view server, const DNSQuery& query,
                                     Context::Clock::time_point deadline);

// A socket failure as the DNS layer's error: cancelled, timeout, refused, or the failure's own text.
dnsError classifyNetErr(const Context& ctx, const platform::NetError& err);

// One pass over the servers in order. Returns the first answer with response code 0; NXDOMAIN and
// unexpected codes end the pass at once; SERVFAIL, NOTIMP, REFUSED and network failures move on, and the
// last of them is the result. An empty list gives "DNS timeout".
WireResult<parsedAnswer> queryServers(const Context& ctx, const std::vector<std::string>& servers,
                                      std::string_view name, std::uint16_t qtype, std::chrono::milliseconds timeout,
                                      UDPSocketPool* pool = nullptr);

// Server entries as typed: IP addresses gain ":53" (IPv6 in brackets, canonical text); IP:port entries
// stay as written; anything else is dropped. Order and duplicates are kept.
std::vector<std::string> NormalizeServers(const std::vector<std::string>& entries);

}  // namespace mx
