#pragma once
// The outcome of one MX lookup and the one-operation interface through which runs and tests resolve.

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
  virtual ~DomainResolver() = default;
  virtual DNSResult Resolve(const Context& ctx, std::string_view domain) = 0;
};

}  // namespace mx
