// Carrying queries to servers: one exchange (UDP, then TCP when truncated), one pass over the server
// list, and the normalisation of the list as typed.

#include <algorithm>
#include <array>

#include "mx/dns/dnstransport.h"
#include "mx/dns/ipaddr.h"
#include "mx/dns/lookup_steps.h"
#include "mx/text/jsstr.h"
#include "platform/net.h"

namespace mx {
namespace {

using Clock = Context::Clock;
using platform::Socket;

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Cancellation is tested first: cancelling wakes a blocked socket, and the error that comes of it
// would otherwise be reported as a network failure.
dnsError classifyNetErr(const Context& ctx, const platform::NetError& err) {
  if (ctx.Done()) return {"ECANCELLED", "cancelled"};
  if (err.timeout) return {"ETIMEOUT", "DNS timeout"};
  std::string lower = asciiLower(err.text);
  // Matched on the lower-cased text; "forcibly closed" is how Windows words a connection reset.
  if (lower.find("refused") != std::string::npos || lower.find("forcibly closed") != std::string::npos)
    return {"ECONNREFUSED", "connection refused"};
  // Any other failure shares the refused code, so only the message tells the two apart.
  return {"ECONNREFUSED", err.text};
}

WireResult<parsedAnswer> exchange(const Context& ctx, std::string_view server, std::string_view name,
                                  std::uint16_t qtype, std::chrono::milliseconds timeout, UDPSocketPool* pool) {
  auto query = buildQuery(name, qtype);
  if (!query) return std::unexpected(query.error());

  // The attempt's time starts once it has a socket: a wait for a free one (a full pool) is no time the
  // server had to answer in.
  auto lease = pool ? pool->acquire(ctx, server) : UDPSocketPool::fresh(server);
  if (!lease) return std::unexpected(classifyNetErr(ctx, lease.error()));
  Clock::time_point deadline = Clock::now() + timeout;
  if (auto outer = ctx.Deadline(); outer && *outer < deadline) deadline = *outer;
  Socket& sock = lease->socket();
  // Declared after the lease, so the wake-up is withdrawn before the socket goes back or closes.
  auto wake = ctx.OnCancel([&sock] { sock.wake(); });
  sock.setDeadline(deadline);
  if (auto r = sock.send(query->msg); !r) return std::unexpected(classifyNetErr(ctx, r.error()));

  std::array<std::uint8_t, kUDPBufferSize> buf;  // each read fills what it gives
  while (true) {
    auto n = sock.recv(buf);
    if (!n) return std::unexpected(classifyNetErr(ctx, n.error()));
    auto ans = parseReply(std::span<const std::uint8_t>(buf.data(), *n), *query);
    if (!ans) continue;  // not the answer to this query
    lease->reusable();
    if (ans->tc) return exchangeTCP(ctx, server, *query, deadline);
    return ans;
  }
}

WireResult<parsedAnswer> exchangeTCP(const Context& ctx, std::string_view server, const DNSQuery& query,
                                     Clock::time_point deadline) {
  Context child = ctx.WithDeadline(deadline);
  auto sock = Socket::open(Socket::Kind::TCP, server);
  if (!sock) return std::unexpected(classifyNetErr(ctx, sock.error()));
  auto wake = child.OnCancel([&s = *sock] { s.wake(); });
  sock->setDeadline(deadline);
  if (auto r = sock->connect(); !r) return std::unexpected(classifyNetErr(ctx, r.error()));

  std::vector<std::uint8_t> framed;
  framed.reserve(query.msg.size() + 2);
  framed.push_back(static_cast<std::uint8_t>(query.msg.size() >> 8));
  framed.push_back(static_cast<std::uint8_t>(query.msg.size() & 0xFF));
  framed.insert(framed.end(), query.msg.begin(), query.msg.end());
  if (auto r = sock->send(framed); !r) return std::unexpected(classifyNetErr(ctx, r.error()));

  std::array<std::uint8_t, 2> len{};
  if (auto r = sock->recvFull(len); !r) return std::unexpected(classifyNetErr(ctx, r.error()));
  std::vector<std::uint8_t> msg(static_cast<std::size_t>((len[0] << 8) | len[1]));
  if (auto r = sock->recvFull(msg); !r) return std::unexpected(classifyNetErr(ctx, r.error()));
  return parseReply(msg, query);
}

WireResult<parsedAnswer> queryServers(const Context& ctx, const std::vector<std::string>& servers,
                                      std::string_view name, std::uint16_t qtype, std::chrono::milliseconds timeout,
                                      UDPSocketPool* pool) {
  ServerPass pass(servers, name);
  while (const std::string* server = pass.next()) {
    if (ctx.Done()) return dnsFail("ECANCELLED", "cancelled");
    pass.feed(exchange(ctx, *server, name, qtype, timeout, pool));
  }
  return pass.take();
}

namespace {

// Both views point into the string that was split and must not outlive it.
struct HostPort {
  std::string_view host, port;
};

// host:port with an IPv6 host in brackets; a bare host with more than one colon is refused.
std::optional<HostPort> splitHostPort(std::string_view s) {
  // The last colon separates the port. Finding one also proves that s is not empty, which
  // s.front() below relies on.
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  if (s.front() == '[') {
    auto end = s.find(']');
    // The bracket must close directly before that colon: in "[::1]:53" they stand at 4 and 5.
    // "[::1]" alone fails here, as its last colon lies inside the brackets.
    if (end == std::string_view::npos || end + 1 != colon) return std::nullopt;
    host = s.substr(1, end - 1);
    if (s.substr(1).find('[') != std::string_view::npos) return std::nullopt;
  } else {
    host = s.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  std::string_view port = s.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPort{host, port};
}

bool isIPv4Mapped(const IPAddr& ip) {
  // The mapped form is ::ffff:a.b.c.d: ten zero bytes, two of FF, then the four IPv4 bytes.
  for (std::size_t k = 0; k < 10; ++k)
    if (ip.bytes[k] != 0) return false;
  return ip.bytes[10] == 0xFF && ip.bytes[11] == 0xFF;
}

}  // namespace

std::vector<std::string> NormalizeServers(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& raw : entries) {
    std::string_view entry = jsTrim(raw);
    if (entry.empty()) continue;
    // The whole entry is tried as an address before any splitting, because a bare "::1" is full of
    // colons and splitHostPort would refuse it.
    if (auto ip = parseIP(entry)) {
      std::span<const std::uint8_t, 16> b(ip->bytes);
      if (ip->v4) {
        out.push_back(formatIPv4(b.first<4>()) + ":53");
      } else if (isIPv4Mapped(*ip)) {
        out.push_back(formatIPv4(b.subspan<12, 4>()) + ":53");
      } else {
        out.push_back("[" + formatIPv6(b) + "]:53");
      }
      continue;
    }
    auto hp = splitHostPort(entry);
    if (!hp || !parseIP(hp->host)) continue;
    // splitHostPort took the brackets off, so an IPv6 host, known by its colon, gets them back.
    bool v6 = hp->host.find(':') != std::string_view::npos;
    out.push_back((v6 ? "[" : "") + std::string(hp->host) + (v6 ? "]:" : ":") + std::string(hp->port));
  }
  return out;
}

}  // namespace mx
