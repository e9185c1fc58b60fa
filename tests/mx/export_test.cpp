/*
 * Checks how a host becomes a suffix: case and trailing dots go first, then three or more
 * non-empty labels lose their first, while one or two stay whole behind a dot.
 */
#include "mx/export.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

TEST(MXSuffix, DropsTheFirstLabelOfLongHosts) {
  const std::pair<const char*, const char*> cases[] = {
      {"mx1.mail.a.b", ".mail.a.b"},
      {"MX1.Mail.A.B.", ".mail.a.b"},
      {"a.b", ".a.b"},
      {"a.b..", ".a.b"},
      {"localhost", ".localhost"},
      {"", ""},
      {"...", ""},
      {"a..b.c", ".b.c"},
      {"a..b", ".a..b"},
      {"x.y.z", ".y.z"},
      {".a", "..a"},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(MXSuffix(host), want) << host;
}

}  // namespace
}  // namespace mx
