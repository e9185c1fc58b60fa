#pragma once
// The outcome of one MX lookup and the one-operation interface through which runs and tests resolve.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/task/context.h"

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
  using Done = std::function<void(DNSResult)>;
  // A lookup of ResolveAsync whose query has gone unanswered for a few round trips, on a thread of the
  // resolver's, before done: true, the caller stops counting the lookup among those waiting for a first
  // answer (it goes on with its time-outs and retries, and still ends with done), and is not asked again;
  // false, it is asked again at the lookup's next query unanswered as long.
  using Parked = std::function<bool()>;

  virtual ~DomainResolver() = default;
  virtual DNSResult Resolve(const Context& ctx, std::string_view domain) = 0;

  // Whether ResolveAsync keeps many lookups in flight without a thread each, about inFlight of them at
  // once (deciding the resolver's mode first if need be); when false, callers call Resolve from threads
  // of their own.
  virtual bool ResolvesAsync(const Context&, std::size_t /*inFlight*/) { return false; }
  // Starts domain's lookup; done is called once with the outcome, on a thread of the resolver's, and may
  // start the next lookup; so may parked (may be null). REQUIRES: ResolvesAsync gave true, and every
  // lookup ends before the resolver.
  virtual void ResolveAsync(const Context& ctx, std::string_view domain, Done done, Parked /*parked*/) {
    done(Resolve(ctx, domain));
  }
  // How many lookups of ResolveAsync can be in flight at once with the sockets the resolver may hold.
  virtual std::size_t LookupRoom() const { return 0; }
};

}  // namespace mx
