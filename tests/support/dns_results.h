#pragma once
// Lookup outcomes made by hand, for tests and benchmarks that feed a classifier or a run without DNS.

#include <string>
#include <utility>
#include <vector>

#include "mx/dns/resolver.h"

namespace mx::testing {

// A system lookup answered with these MX hosts, in this order. REQUIRES: hosts is not empty.
inline DNSResult answeredMX(std::vector<std::string> hosts) {
  DNSResult r;
  r.OK = true;
  r.Status = "ok";
  r.Primary = hosts.front();
  r.AllMX = std::move(hosts);
  r.Source = "system";
  return r;
}

}  // namespace mx::testing
