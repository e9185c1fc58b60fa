#include "mx/text/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mx {
namespace {

TEST(ParseJson, NumbersTooLargeForADoubleAreInfinitiesNotAFailedDocument) {
  const std::string digits400 = "1" + std::string(400, '0');
  const auto doc = parseJSON(R"({"a":[1e400,-1E+400,1e-400,1.5,)" + digits400 + R"(],"b":"1e400","c":7})");
  ASSERT_TRUE(doc) << doc.error().message;
  const JSON& a = (*doc)["a"];
  EXPECT_EQ(a[0].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(a[1].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(a[2].get<double>(), 0);  // below the smallest double: zero, as before
  EXPECT_EQ(a[3].get<double>(), 1.5);
  EXPECT_TRUE(std::isinf(a[4].get<double>()));
  EXPECT_EQ((*doc)["b"], "1e400");  // texts are never touched
  EXPECT_EQ((*doc)["c"], 7);
  EXPECT_EQ(compactJSON(a, false), "[null,null,0,1.5,null]");

  // What is no valid document stays none.
  for (const char* bad : {"[01e400]", "[1e400e1]", "[1e400", "[-]", "{\"a\":1e400}}"})
    EXPECT_FALSE(parseJSON(bad)) << bad;
}

}  // namespace
}  // namespace mx
