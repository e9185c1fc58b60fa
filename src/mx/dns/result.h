#pragma once
// The outcome of one MX lookup and the one-operation interface through which runs and tests resolve.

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

  virtual ~DomainResolver() = default;
  virtual DNSResult Resolve(const Context& ctx, std::string_view domain) = 0;

  // Whether ResolveAsync keeps many lookups in flight without a thread each (deciding the resolver's mode
  // first if need be); when false, callers call Resolve from threads of their own.
  virtual bool ResolvesAsync(const Context&) { return false; }
  // Starts domain's lookup; done is called once with the outcome, on a thread of the resolver's, and may
  // start the next lookup. REQUIRES: ResolvesAsync gave true, and every lookup ends before the resolver.
  virtual void ResolveAsync(const Context& ctx, std::string_view domain, Done done) { done(Resolve(ctx, domain)); }
};

}  // namespace mx
