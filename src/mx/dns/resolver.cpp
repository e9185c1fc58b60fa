// The resolver: mode decision, MX lookup with retries, null MX, address fallback and the cache.

#include "mx/dns/resolver.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "mx/text/jsstr.h"
#include "platform/https.h"
#include "platform/process.h"

namespace mx {
namespace {

using std::chrono::milliseconds;

// The attempt timeout of the "auto" probe, used instead of the configured one.
constexpr milliseconds kProbeTimeout{2500};

// Event loops for a run's lookups: a loop also classifies and merges the rows of the domains it looked
// up, so half the cores keep the server busy and leave the rest to the writer, the server and the system.
// A loop gets kLookupsPerLoop lookups in flight at least: with fewer, nearly every reply would wake a
// loop of its own from its wait.
constexpr std::size_t kLookupsPerLoop = 8;
int lookupLoopCount(std::size_t inFlight) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const auto wanted = static_cast<int>(std::min<std::size_t>((inFlight + kLookupsPerLoop - 1) / kLookupsPerLoop, 8));
  return std::clamp(wanted, 1, std::clamp(cores / 2, 1, 8));
}

// A result as one text: the OK flag, then each text field and list as its length or count and bytes.
void putText(std::string& out, std::string_view s) {
  // The length is kept as four raw bytes in the machine's own order, which suits a text that only
  // this process reads back. "ok" takes 4 + 2 = 6 bytes.
  const auto n = static_cast<std::uint32_t>(s.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(s);
}
void putList(std::string& out, const std::vector<std::string>& list) {
  const auto n = static_cast<std::uint32_t>(list.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  for (const auto& s : list) putText(out, s);
}
// The field order is the format: unpackResult must read in exactly this order. FromCache is left
// out because cached() sets it on every hit.
std::string packResult(const DNSResult& r) {
  std::string out(1, r.OK ? '1' : '0');
  putText(out, r.Status);
  putText(out, r.Primary);
  putList(out, r.AllMX);
  putList(out, r.ARecords);
  putText(out, r.Error);
  putText(out, r.Source);
  return out;
}

// A cursor over a packed result: each read removes its bytes from the front of in, so reads must
// follow the order in which packResult wrote.
struct unpacker {
  std::string_view in;
  std::uint32_t count() {
    std::uint32_t n = 0;
    // Copied rather than read through a pointer, as a count can start at any byte offset after a
    // text of odd length.
    std::memcpy(&n, in.data(), sizeof n);
    in.remove_prefix(sizeof n);
    return n;
  }
  std::string text() {
    const std::uint32_t n = count();
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
  std::vector<std::string> list() {
    std::vector<std::string> out(count());
    for (auto& s : out) s = text();
    return out;
  }
};
DNSResult unpackResult(std::string_view packed) {
  DNSResult r;
  r.OK = packed.front() == '1';
  unpacker u{packed.substr(1)};
  r.Status = u.text();
  r.Primary = u.text();
  r.AllMX = u.list();
  r.ARecords = u.list();
  r.Error = u.text();
  r.Source = u.text();
  return r;
}

}  // namespace

std::vector<MXPair> sortMX(std::vector<MXPair> pairs) {
  // In place: most hosts come lower-case already, and then keep their text.
  for (auto& p : pairs) {
    while (!p.host.empty() && p.host.back() == '.') p.host.pop_back();
    const bool lower = std::none_of(p.host.begin(), p.host.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b >= 0x80 || (b >= 'A' && b <= 'Z');
    });
    if (!lower) p.host = unicodeLower(p.host);
  }
  std::erase_if(pairs, [](const MXPair& p) { return p.host.empty(); });  // the null MX target "."
  std::stable_sort(pairs.begin(), pairs.end(), [](const MXPair& a, const MXPair& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.host < b.host;  // std::string compares bytes as unsigned char
  });
  return pairs;
}

Resolver::Resolver(ResolverConfig c)
    : dohEndpoints(kDefaultDoHEndpoints), probeDomain(kDefaultProbeDomain), cfg(std::move(c)) {
  if (cfg.Mode.empty()) cfg.Mode = "auto";
  servers = NormalizeServers(cfg.Servers.empty() ? kDefaultServers : cfg.Servers);
  if (servers.empty()) servers = NormalizeServers(kDefaultServers);
  timeout = milliseconds(cfg.TimeoutMs > 0 ? cfg.TimeoutMs : 4000);
  retries = cfg.Retries >= 0 ? cfg.Retries : 2;
  const size_t sockets = dnsSocketBudget(platform::raiseOpenFileLimit());
  udp = std::make_unique<UDPSocketPool>(sockets);
  dohPlaces = std::make_unique<Slots>(sockets / 2);
}

std::unique_ptr<Resolver> NewResolver(ResolverConfig cfg) {
  auto r = std::make_unique<Resolver>(std::move(cfg));
  r->client = platform::HTTPSClient::Shared();
  return r;
}

const std::vector<std::string>& LookupTargets(Resolver& dns) {
  return dns.Mode(Context()) == "doh" ? dns.dohEndpoints : dns.serverList();
}

bool AutoChoseDoH(Resolver& dns) {
  const std::string& mode = dns.config().Mode;
  return mode != "system" && mode != "doh" && dns.Mode(Context()) == "doh";
}

// The "auto" decision is made once and holds for the resolver's life; a probe that is not OK or
// names no Google host settles on "doh".
std::string Resolver::Mode(const Context& ctx) {
  if (cfg.Mode == "system" || cfg.Mode == "doh") return cfg.Mode;
  std::call_once(modeOnce, [&] {
    // Calls systemMX directly: Resolve would come back into Mode and wait on the flag this call is
    // holding.
    DNSResult probe = systemMX(ctx, probeDomain, kProbeTimeout, 0);
    bool google = probe.OK && std::any_of(probe.AllMX.begin(), probe.AllMX.end(),
                                          [](const std::string& h) { return h.find("google") != std::string::npos; });
    mode = google ? "system" : "doh";
  });
  return mode;
}

std::optional<DNSResult> Resolver::cached(const std::string& key) {
  cacheShard& shard = shardFor(key);
  std::lock_guard lock(shard.mu);
  auto it = shard.results.find(key);
  if (it == shard.results.end()) return std::nullopt;
  // Unpacked while the lock is held, since a concurrent store may replace the packed text.
  DNSResult hit = unpackResult(it->second);
  hit.FromCache = true;
  return hit;
}

void Resolver::store(const Context& ctx, std::string key, DNSResult& res) {
  res.FromCache = false;
  if (ctx.Done()) return;  // an outcome after a cancel is not the domain's
  // Packed before the lock is taken, to keep the shard's locked section short.
  std::string packed = packResult(res);
  cacheShard& shard = shardFor(key);
  std::lock_guard lock(shard.mu);
  shard.results.insert_or_assign(std::move(key), std::move(packed));
}

// Failed outcomes are cached like good ones, so a domain that timed out is not asked again by this
// resolver. Two callers that miss the same key at once both look it up, and the later store wins.
DNSResult Resolver::Resolve(const Context& ctx, std::string_view domain) {
  std::string key = unicodeLower(domain);
  if (auto hit = cached(key)) return std::move(*hit);
  DNSResult res = resolveUncached(ctx, domain);
  store(ctx, std::move(key), res);
  return res;
}

bool Resolver::ResolvesAsync(const Context& ctx, std::size_t inFlight) {
  if (sysMX || sysIP || dohGet) return false;
  if (Mode(ctx) != "system") return false;
  std::call_once(loopsOnce, [&] {
    LookupSettings s;
    s.servers = servers;
    s.timeout = timeout;
    s.retries = retries;
    s.fallbackA = cfg.FallbackA;
    s.sockets = udp->capacity();
    s.parkFloor = parkFloor;
    s.parkUnmeasured = parkUnmeasured;
    s.dohAddresses = [this](const Context& c, std::string_view domain) { return dohA(c, domain, timeout); };
    loops = LookupLoops::Start(std::move(s), lookupLoopCount(inFlight));
  });
  return loops != nullptr;
}

void Resolver::ResolveAsync(const Context& ctx, std::string_view domain, Done done, Parked parked) {
  loops->lookup(ctx, domain, std::move(done), std::move(parked));
}

std::size_t Resolver::LookupRoom() const {
  // A lookup holds a socket per server at most: the queries of one pass.
  return udp->capacity() / servers.size();
}

DNSResult Resolver::resolveUncached(const Context& ctx, std::string_view domain) {
  const std::string m = Mode(ctx);
  if (m == "doh") {
    DNSResult res = dohMX(ctx, domain, timeout, retries);
    if (!wantsAddresses(res, cfg.FallbackA)) return res;
    return withAddresses(std::move(res), domain, lookupA(ctx, domain, m), m);
  }
  SystemLookup look(std::string(domain), retries, cfg.FallbackA);
  for (;;) {
    switch (look.need()) {
      case SystemLookup::Need::Query:
        if (ctx.Done()) {
          look.cancel();
        } else {
          look.answer(querySys(ctx, domain, look.qtype(), timeout));
        }
        break;
      case SystemLookup::Need::DoHAddresses:
        look.dohAddresses(dohA(ctx, domain, timeout));
        break;
      case SystemLookup::Need::Nothing:
        return look.take();
    }
  }
}

WireResult<parsedAnswer> Resolver::querySys(const Context& ctx, std::string_view name, std::uint16_t qtype,
                                            milliseconds attemptTimeout) {
  // Each seam replaces only its own record types; a type without one still goes to the servers.
  if (qtype == kTypeMX && sysMX) return sysMX(ctx, name);
  if (qtype != kTypeMX && sysIP) return sysIP(ctx, name, qtype);
  return queryServers(ctx, servers, name, qtype, attemptTimeout, udp.get());
}

DNSResult Resolver::systemMX(const Context& ctx, std::string_view domain, milliseconds attemptTimeout, int attempts) {
  MXAttempts mx(attempts);
  while (!mx.done()) {
    if (ctx.Done()) {
      mx.cancel();
      break;
    }
    mx.feed(querySys(ctx, domain, kTypeMX, attemptTimeout));
  }
  return mx.take();
}

std::vector<std::string> Resolver::systemA(const Context& ctx, std::string_view domain) {
  AddressAttempts addresses(retries);
  while (!addresses.done()) {
    if (ctx.Done()) {
      addresses.cancel();
      break;
    }
    addresses.feed(querySys(ctx, domain, addresses.qtype(), timeout));
  }
  return addresses.take();
}

// DNS-over-HTTPS is the second choice in "system" mode, used when the servers gave no address, and
// the only one in "doh" mode.
std::vector<std::string> Resolver::lookupA(const Context& ctx, std::string_view domain, const std::string& m) {
  if (m == "system") {
    auto ips = systemA(ctx, domain);
    if (!ips.empty()) return ips;
  }
  return dohA(ctx, domain, timeout);
}

}  // namespace mx
