#pragma once
// A custom provider record for the tests of the Providers page's lists and files.

#include <string>
#include <utility>

#include "mx/rules/providers.h"

namespace app::testing {

// An enabled custom provider of category "isp" with two domain rules (a.test, b.test) and one MX rule
// (.mx.test).
inline mx::Provider customProvider(std::string id, std::string name) {
  mx::Provider p;
  p.ID = mx::textID(std::move(id));
  p.Name = std::move(name);
  p.Category = "isp";
  p.Color = "#abcdef";
  p.Enabled = true;
  p.Domains = {{"a.test", "exact"}, {"b.test", "exact"}};
  p.MXPatterns = {{".mx.test", "ends-with"}};
  return p;
}

}  // namespace app::testing
