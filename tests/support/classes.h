#pragma once
// Domain classifications made by hand, for tests and sample programs that write results without a run.

#include <memory>
#include <string>
#include <utility>

#include "mx/rules/classify.h"

namespace mx::testing {

// A shared classification of one domain; all is the "; "-joined list of MX hosts.
inline ClassRef makeClass(std::string domain, std::string provider, std::string classification,
                          std::string category = "", std::string primary = "", std::string all = "") {
  auto c = std::make_shared<Class>();
  c->Domain = std::move(domain);
  c->Provider = std::move(provider);
  c->Classification = std::move(classification);
  c->Category = std::move(category);
  c->PrimaryMX = std::move(primary);
  c->AllMXJoined = std::move(all);
  return c;
}

}  // namespace mx::testing
