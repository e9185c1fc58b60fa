#pragma once
// The resolver of runs and domain tests: modes, retries, null MX, the address fallback and the cache.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mx/dns/dnstransport.h"
#include "mx/dns/doh.h"
#include "mx/dns/lookup_loops.h"
#include "mx/dns/lookup_steps.h"
#include "mx/dns/result.h"
#include "mx/error.h"
#include "mx/task/context.h"
#include "mx/task/slots.h"

namespace platform {
class HTTPSClient;
}

namespace mx {

// The DNS settings of a run or a domain test.
struct ResolverConfig {
  std::string Mode;                  // "system", "doh" or "auto"; anything else behaves as "auto"
  std::vector<std::string> Servers;  // as typed; empty or all invalid means the default servers
  int TimeoutMs = 4000;              // per attempt; 0 or less means 4000
  int Retries = 2;                   // extra attempts; below 0 means 2
  bool FallbackA = false;            // look up addresses when a domain has no MX records
};

// The resolver of one run or one domain test: modes, retries, null MX, address fallback and a cache
// that lives as long as the object. Thread-safe; Resolve never fails. The seams sysMX, sysIP and
// dohGet replace the network paths when set (tests); set them, and the configuration members below,
// before the first Resolve.
class Resolver : public DomainResolver {
 public:
  explicit Resolver(ResolverConfig cfg);

  DNSResult Resolve(const Context& ctx, std::string_view domain) override;
  // In the "system" mode, without seams, where the system has an event loop for sockets.
  bool ResolvesAsync(const Context& ctx, std::size_t inFlight) override;
  // A run's lookups, each domain once: they skip the cache, which could only cost them (a text packed
  // and kept per domain, and a lookup that never hits).
  void ResolveAsync(const Context& ctx, std::string_view domain, Done done, Parked parked) override;
  std::size_t LookupRoom() const override;
  // "system" or "doh"; in mode "auto" the first caller probes and later callers wait for its decision.
  std::string Mode(const Context& ctx);

  DNSResult resolveUncached(const Context& ctx, std::string_view domain);
  DNSResult systemMX(const Context& ctx, std::string_view domain, std::chrono::milliseconds timeout, int retries);
  std::vector<std::string> systemA(const Context& ctx, std::string_view domain);
  std::vector<std::string> lookupA(const Context& ctx, std::string_view domain, const std::string& mode);
  WireResult<parsedAnswer> querySys(const Context& ctx, std::string_view name, std::uint16_t qtype,
                                    std::chrono::milliseconds timeout);
  Result<dohJSON> fetchDoH(const Context& ctx, std::string_view endpoint, std::string_view name, std::string_view type,
                           std::chrono::milliseconds limit);
  DNSResult dohMX(const Context& ctx, std::string_view domain, std::chrono::milliseconds timeout, int retries);
  std::vector<std::string> dohA(const Context& ctx, std::string_view domain, std::chrono::milliseconds limit);

  const ResolverConfig& config() const { return cfg; }
  const std::vector<std::string>& serverList() const { return servers; }
  std::chrono::milliseconds attemptTimeout() const { return timeout; }
  int retryCount() const { return retries; }

  // Seams: when set, used instead of the network.
  std::function<WireResult<parsedAnswer>(const Context&, std::string_view name)> sysMX;
  std::function<WireResult<parsedAnswer>(const Context&, std::string_view name, std::uint16_t qtype)> sysIP;
  std::function<Result<dohJSON>(const Context&, std::string_view endpoint, std::string_view name,
                                std::string_view type)>
      dohGet;

  // Configuration with public defaults; tests point them at loopback.
  std::vector<std::string> dohEndpoints;  // asked in turn: attempt i uses entry i modulo the count
  std::string probeDomain;                // mode "auto": system when its MX hosts contain "google"
  // When an unanswered query parks its lookup on the event loops (LookupSettings).
  std::chrono::milliseconds parkFloor{250};
  std::chrono::milliseconds parkUnmeasured{1000};
  std::shared_ptr<platform::HTTPSClient> client;

 private:
  ResolverConfig cfg;
  std::vector<std::string> servers;
  std::chrono::milliseconds timeout;
  int retries;

  // The cache, split by the key's hash so that a run's workers rarely meet on one lock.
  struct cacheShard {
    std::mutex mu;
    // Key: the domain lower-cased; value: the result packed into one text (a run caches every domain it
    // looks up, and a DNSResult of its own costs several allocations each).
    std::unordered_map<std::string, std::string> results;  // guarded by mu
  };
  static constexpr std::size_t kCacheShards = 64;
  std::array<cacheShard, kCacheShards> cache;
  cacheShard& shardFor(const std::string& key) { return cache[std::hash<std::string>{}(key) % kCacheShards]; }
  // The cached outcome of the lower-cased domain, with FromCache set.
  std::optional<DNSResult> cached(const std::string& key);
  // Clears res.FromCache and keeps res under key unless ctx has ended.
  void store(const Context& ctx, std::string key, DNSResult& res);

  std::unique_ptr<UDPSocketPool> udp;  // the sockets of the direct queries
  std::unique_ptr<Slots> dohPlaces;    // DNS-over-HTTPS requests in flight

  std::once_flag modeOnce;
  std::string mode;  // written once under modeOnce

  std::once_flag loopsOnce;
  std::unique_ptr<LookupLoops> loops;  // written once under loopsOnce; ends first, as its lookups use this
};

// A new resolver with the public default servers, endpoints and probe domain.
std::unique_ptr<Resolver> NewResolver(ResolverConfig cfg);

// Where a resolver's lookups go: its servers in mode "system", its DNS-over-HTTPS services in mode "doh".
// In mode "auto" both wait for the probe.
const std::vector<std::string>& LookupTargets(Resolver& dns);
// True when mode "auto" chose DNS-over-HTTPS: the servers did not pass its probe.
bool AutoChoseDoH(Resolver& dns);

inline const std::vector<std::string> kDefaultServers = {"1.1.1.1", "8.8.8.8"};
inline const std::vector<std::string> kDefaultDoHEndpoints = {"https://cloudflare-dns.com/dns-query",
                                                              "https://dns.google/resolve"};
inline constexpr std::string_view kDefaultProbeDomain = "gmail.com";

}  // namespace mx
