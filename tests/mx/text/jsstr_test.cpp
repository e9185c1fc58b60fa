#include "mx/text/jsstr.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

TEST(JsTrim, RemovesTheEcmaScriptWhiteSpaceSet) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\xEF\xBB\xBF"
       "a\xE3\x80\x80",
       "a"},                       // leading U+FEFF, trailing U+3000
      {"a\xC2\x85", "a\xC2\x85"},  // U+0085 is not white space
      {"\xE1\xA0\x8E"
       "a",
       "\xE1\xA0\x8E"
       "a"},                                          // nor is U+180E
      {"\t\n\v\f\r a\xE2\x80\xA8\xE2\x80\xAF", "a"},  // controls, U+2028, U+202F
      {"\xE2\x80\x80\xE2\x80\x8A"
       "a\xC2\xA0",
       "a"},                           // U+2000..U+200A, U+00A0
      {"\xFF a \xFF", "\xFF a \xFF"},  // invalid bytes stop trimming
      {" \xE3\x80", "\xE3\x80"},       // a cut sequence is not white space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsTrim(c.in), c.want) << c.in;
}

TEST(JsLower, MapsDottedCapitalIToTwoCodePoints) {
  EXPECT_EQ(jsLower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(unicodeLower("\xC4\xB0"), "i");
  EXPECT_EQ(jsLower("ÄÖÜ.DE"), "äöü.de");
  EXPECT_EQ(jsLower("ΣΑΣ"), "σασ");                            // simple mapping: no final-sigma rule
  EXPECT_EQ(jsLower("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // U+10400 -> U+10428
  EXPECT_EQ(jsLower("K"), "k");                                // KELVIN SIGN -> k
  EXPECT_EQ(jsLower("a\xFF"
                    "B"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(JsString, StringifiesEveryKindOfValue) {
  struct Case {
    const char* json;
    std::string_view want;
  };
  const Case cases[] = {
      {"null", ""},
      {"true", "true"},
      {"false", "false"},
      {"5", "5"},
      {"-2.5", "-2.5"},
      {"1e21", "1000000000000000000000"},
      {"0.000001", "0.000001"},
      {"\"x y\"", "x y"},
      {"[1, \"a\", null]", "[1,\"a\",null]"},
      {"{\"b\": 1, \"a\": {\"d\": true, \"c\": \"<\"}}", "{\"a\":{\"c\":\"\\u003c\",\"d\":true},\"b\":1}"},
  };
  for (const auto& c : cases) {
    auto v = parseJSON(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(jsString(*v), c.want) << c.json;
  }
}

}  // namespace
}  // namespace mx
