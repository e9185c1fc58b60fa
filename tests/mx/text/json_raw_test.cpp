/*
 * Checks that splitting an object into members decodes the keys but leaves each value as its
 * source text, in document order with repeated keys kept.
 */
#include "mx/text/json_raw.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

TEST(RawObjectMembers, ValuesKeepTheirText) {
  const auto m = rawObjectMembers(
      "\xEF\xBB\xBF { \"a\" : 1.50e0 , \"b\\u0022}\":\"x\\\"]},\" ,\"c\":[ {\"d\":\"[\"}, 2 ],\"e\":{},\"a\":null,"
      "\"f\":true}  ");
  ASSERT_TRUE(m);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [k, v] : *m) got.emplace_back(k, std::string(v));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a", "1.50e0"},
                                                                   {"b\"}", R"("x\"]},")"},
                                                                   {"c", R"([ {"d":"["}, 2 ])"},
                                                                   {"e", "{}"},
                                                                   {"a", "null"},
                                                                   {"f", "true"}}));
  EXPECT_TRUE(rawObjectMembers("{}")->empty());
  // In turn: no text, an array, a bare string, a missing value, text after the object, and an
  // unclosed object.
  for (const char* bad : {"", "[1]", "\"x\"", "{\"a\":}", "{\"a\":1} x", "{\"a\":1"})
    EXPECT_FALSE(rawObjectMembers(bad)) << bad;
}

}  // namespace
}  // namespace mx
