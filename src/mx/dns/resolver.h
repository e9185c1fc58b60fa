#pragma once
// The outcome of one MX lookup and the one-operation interface through which runs and tests resolve.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mx/task/context.h"
#include "mx/dns/dnswire.h"
#include "mx/error.h"

namespace platform {
class HttpsClient;
}

namespace mx {

// One domain's lookup outcome. Status is one of "ok", "a-fallback", "no-mx", "null-mx", "nxdomain",
// "timeout", "error"; OK is set exactly for "ok" and "a-fallback".
struct DNSResult {
  bool OK = false;
  std::string Status;
  std::string Primary;                // "ok": AllMX.front(); "a-fallback": the domain, lower-cased
  std::vector<std::string> AllMX;     // "ok": hosts in preference order, lower-case, no trailing dot
  std::vector<std::string> ARecords;  // "a-fallback": the addresses found
  std::string Error;                  // failure message; empty when OK
  bool FromCache = false;
  std::string Source;  // "system" or "doh" when OK, else empty

  friend bool operator==(const DNSResult&, const DNSResult&) = default;
};

// Resolves one domain. Implementations never fail (the outcome is in the result), are safe to call
// from many threads at once, and honour ctx: a cancelled context ends the lookup promptly.
class DomainResolver {
 public:
  virtual ~DomainResolver() = default;
  virtual DNSResult Resolve(const Context& ctx, std::string_view domain) = 0;
};

// The DNS settings of a run or a domain test.
struct ResolverConfig {
  std::string Mode;                  // "system", "doh" or "auto"; anything else behaves as "auto"
  std::vector<std::string> Servers;  // as typed; empty or all invalid means the default servers
  int TimeoutMs = 4000;              // per attempt; 0 or less means 4000
  int Retries = 2;                   // extra attempts; below 0 means 2
  bool FallbackA = false;            // look up addresses when a domain has no MX records
};

// One answer record of a JSON DNS-over-HTTPS document; numbers are kept as their literal text.
struct dohAnswer {
  std::string Type;  // "" when missing
  std::string Data;  // the record data as text (jsString of the value, numbers as received)
};

struct dohJSON {
  std::string Status;  // "" when missing
  std::vector<dohAnswer> Answer;
};

struct dohOutcome {
  std::string outcome;             // "ok", "nxdomain", "servfail" or "error"
  std::vector<dohAnswer> answers;  // with "ok"
  std::string message;             // with "error"
};

struct mxPair {
  double priority = 0;
  std::string host;
  friend bool operator==(const mxPair&, const mxPair&) = default;
};

// The text of the abort error: a fetch that ran out of time or whose context ended.
inline constexpr std::string_view kAbortError = "AbortError";

// Decodes a JSON DNS-over-HTTPS document, keeping numbers as their literal text.
Result<dohJSON> decodeDohJSON(std::string_view body);
dohOutcome dohOnce(const dohJSON& doc);
// "10 mx.example." gives (10, "mx.example."); anything else is (0, the trimmed text).
mxPair parseDohMX(std::string_view data);
// Lower-cases hosts and drops trailing dots, drops null-MX targets, sorts by priority then host bytes.
std::vector<mxPair> sortMX(std::vector<mxPair> pairs);

// A lookup that failed with this status and message.
DNSResult failedResult(std::string status, std::string error);
// The outcome of a domain's MX records from the given mode: "ok" with the sorted hosts, or "null-mx"
// when no record names a host.
DNSResult mxResult(std::vector<mxPair> pairs, std::string_view source);

// The resolver of one run or one domain test: modes, retries, null MX, address fallback and a cache
// that lives as long as the object. Thread-safe; Resolve never fails. The seams sysMX, sysIP and
// dohGet replace the network paths when set (tests); set them, and the configuration members below,
// before the first Resolve.
class Resolver : public DomainResolver {
 public:
  explicit Resolver(ResolverConfig cfg);

  DNSResult Resolve(const Context& ctx, std::string_view domain) override;
  // "system" or "doh"; in mode "auto" the first caller probes and later callers wait for its decision.
  std::string Mode(const Context& ctx);

  DNSResult resolveUncached(const Context& ctx, std::string_view domain);
  DNSResult systemMX(const Context& ctx, std::string_view domain, std::chrono::milliseconds timeout, int retries);
  std::vector<std::string> systemA(const Context& ctx, std::string_view domain);
  std::vector<std::string> lookupA(const Context& ctx, std::string_view domain, const std::string& mode);
  DnsResult<parsedAnswer> querySys(const Context& ctx, std::string_view name, std::uint16_t qtype,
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
  std::function<DnsResult<parsedAnswer>(const Context&, std::string_view name)> sysMX;
  std::function<DnsResult<parsedAnswer>(const Context&, std::string_view name, std::uint16_t qtype)> sysIP;
  std::function<Result<dohJSON>(const Context&, std::string_view endpoint, std::string_view name,
                                std::string_view type)>
      dohGet;

  // Configuration with public defaults; tests point them at loopback.
  std::vector<std::string> dohEndpoints;  // asked in turn: attempt i uses entry i modulo the count
  std::string probeDomain;                // mode "auto": system when its MX hosts contain "google"
  std::shared_ptr<platform::HttpsClient> client;

 private:
  ResolverConfig cfg;
  std::vector<std::string> servers;
  std::chrono::milliseconds timeout;
  int retries;

  // The cache, split by the key's hash so that a run's workers rarely meet on one lock.
  struct cacheShard {
    std::mutex mu;
    std::unordered_map<std::string, DNSResult> results;  // guarded by mu; key: the domain lower-cased
  };
  static constexpr std::size_t kCacheShards = 64;
  std::array<cacheShard, kCacheShards> cache;
  cacheShard& shardFor(const std::string& key) { return cache[std::hash<std::string>{}(key) % kCacheShards]; }

  std::once_flag modeOnce;
  std::string mode;  // written once under modeOnce
};

// A new resolver with the public default servers, endpoints and probe domain.
std::unique_ptr<Resolver> NewResolver(ResolverConfig cfg);

inline const std::vector<std::string> kDefaultServers = {"1.1.1.1", "8.8.8.8"};
inline const std::vector<std::string> kDefaultDohEndpoints = {"https://cloudflare-dns.com/dns-query",
                                                              "https://dns.google/resolve"};
inline constexpr std::string_view kDefaultProbeDomain = "gmail.com";

}  // namespace mx
