/*
 * Checks the provider rule table in both directions: JSON text is read into ids, patterns and
 * whole providers, and the writers turn these back into text. The table-driven tests run each case
 * through parse() and then one reader, or hand its text straight to the function under test.
 * Writers are compared with exact text, and their output is also read again, so a change on one
 * side alone shows up. The last test pins the built-in table row by row. The tests share no state
 * and need no order.
 */
#include "mx/rules/providers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mx/rules/builtin_providers.h"

namespace mx {
namespace {

// A text that does not parse fails the running test but still returns a null JSON, so the caller
// goes on. EXPECT is needed here because an ASSERT returns without a value, which a function
// returning JSON does not allow.
JSON parse(std::string_view text) {
  auto j = parseJSON(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j ? *j : JSON();
}

// Returns the very text the writer emits, so a case can tell 7 from "7" and see that 7.0 is
// written as 7.
std::string idJSON(const ProviderID& id) {
  JSONWriter w;
  writeProviderID(w, id);
  return w.take();
}

// An id keeps its text and whether it came as a JSON number, while Number() gives a numeric view
// of either kind. The text " 7 " keeps its spaces and still has the number 7.
TEST(ProviderID, ReadsNumbersTextsAndNull) {
  struct Case {
    const char* json;
    std::string text;
    // Of the values read here only null leaves an id unset. An empty text counts as set and has
    // the number 0, not NaN.
    bool isNum, set;
    double number;  // NaN checked with isnan
    const char* written;
  };
  const double nan = std::nan("");
  // Numbers get one spelling (7.0 becomes "7", 1e21 is written out in digits), while texts come
  // back untouched. For texts, a value too large gives NaN and one too small gives 0: 12345.6e-330
  // is about 1.2e-326, below the smallest double. The range is judged on the whole value, so
  // 0.0001e310 is a plain 1e306 although its exponent alone would be too large. 0x1p3 is 1 times 2
  // to the power 3, which is 8.
  const Case cases[] = {
      {"7", "7", true, true, 7, "7"},
      {"7.0", "7", true, true, 7, "7"},
      {"2.5", "2.5", true, true, 2.5, "2.5"},
      {"1e21", "1000000000000000000000", true, true, 1e21, "1000000000000000000000"},
      {"\"7\"", "7", false, true, 7, "\"7\""},
      {"\" 7 \"", " 7 ", false, true, 7, "\" 7 \""},
      {"\"\\u3000 \"", "\u3000 ", false, true, 0, "\"\u3000 \""},
      {"\"\"", "", false, true, 0, "\"\""},
      {"\"abc\"", "abc", false, true, nan, "\"abc\""},
      {"\"1e400\"", "1e400", false, true, nan, "\"1e400\""},  // out of range does not parse
      {"\"1e-400\"", "1e-400", false, true, 0, "\"1e-400\""},
      {"\"-2.5\"", "-2.5", false, true, -2.5, "\"-2.5\""},
      {"\"+3\"", "+3", false, true, 3, "\"+3\""},
      {"\"0x1p3\"", "0x1p3", false, true, 8, "\"0x1p3\""},
      {"\"0x1p-5000\"", "0x1p-5000", false, true, 0, "\"0x1p-5000\""},
      {"\"0x1p5000\"", "0x1p5000", false, true, nan, "\"0x1p5000\""},
      {"\"0x10\"", "0x10", false, true, nan, "\"0x10\""},  // a hexadecimal mantissa needs its exponent
      {"\"1p3\"", "1p3", false, true, nan, "\"1p3\""},
      {"\"12345.6e-330\"", "12345.6e-330", false, true, 0, "\"12345.6e-330\""},
      {"\"0.0001e310\"", "0.0001e310", false, true, 1e306, "\"0.0001e310\""},
      {"\"5x\"", "5x", false, true, nan, "\"5x\""},
      {"\"Inf\"", "Inf", false, true, INFINITY, "\"Inf\""},
      {"null", "", false, false, nan, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto id = readProviderID(parse(c.json));
    // Must stop the test here: the lines below dereference the optional.
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->Text, c.text);
    EXPECT_EQ(id->IsNum, c.isNum);
    EXPECT_EQ(id->Set, c.set);
    // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(id->Number()));
    } else {
      EXPECT_EQ(id->Number(), c.number);
    }
    EXPECT_EQ(idJSON(*id), c.written);
  }
  // Unlike null, which reads as an unset id, these give no id at all.
  for (const char* bad : {"true", "false", "[]", "{}"}) EXPECT_FALSE(readProviderID(parse(bad)).has_value()) << bad;
}

// A bare text is the pattern itself, with no match type. In an object an empty or null "pattern"
// gives way to "signature" and then "host", and "matchType" fills in for an empty "match".
TEST(Pattern, ReadsTextsAndObjects) {
  struct Case {
    const char* json;
    std::string pattern, match;
  };
  // Inside an object a value that is not a text turns into its JSON text: 5 becomes "5" and the
  // list in "match" becomes ["x"] with its brackets and quotes.
  const Case cases[] = {
      {R"("a.b")", "a.b", ""},
      {"null", "", ""},
      {R"({})", "", ""},
      {R"({"pattern": "", "host": "mx.a.b"})", "mx.a.b", ""},
      {R"({"pattern": null, "signature": "s", "host": "h"})", "s", ""},
      {R"({"pattern": 5})", "5", ""},
      {R"({"pattern": true, "match": ["x"]})", "true", R"(["x"])"},
      {R"({"host": "h", "match": "", "matchType": "suffix"})", "h", "suffix"},
      {R"({"Pattern": "p", "MATCH": "exact"})", "", ""},  // pattern keys are matched exactly
      {R"({"pattern": "a", "pattern": "b"})", "b", ""},   // a repeated key takes the last value
  };
  for (const auto& c : cases) {
    auto p = readPattern(parse(c.json));
    ASSERT_TRUE(p.has_value()) << c.json;
    EXPECT_EQ(p->Pattern, c.pattern) << c.json;
    EXPECT_EQ(p->Match, c.match) << c.json;
  }
  // The same 5 and true that are accepted as the value of "pattern" are refused when they stand
  // alone.
  for (const char* bad : {"5", "true", "[\"a\"]"}) EXPECT_FALSE(readPattern(parse(bad)).has_value()) << bad;
}

TEST(Provider, ReadsKeysIgnoringLetterCase) {
  // U+017F, the long s, folds to a plain "s", so that key is read as "notes". A null list reads as
  // an empty one. "sources" and "mx_patterns" are not keys of the reader, so even the number in
  // the latter does no harm.
  auto p = readProvider(parse(R"({
    "ID": 3, "NAME": "A", "Category": "isp", "color": "#fff", "Enabled": false,
    "DOMAINS": ["a.b", {"pattern": "c.d", "match": "regex"}], "mxpatterns": null,
    "note\u017F": "n", "sources": ["x"], "mx_patterns": 5
  })"));
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->ID.Text, "3");
  EXPECT_TRUE(p->ID.IsNum);
  EXPECT_EQ(p->Name, "A");
  EXPECT_EQ(p->Category, "isp");
  EXPECT_EQ(p->Color, "#fff");
  EXPECT_EQ(p->Enabled, std::optional<bool>(false));
  ASSERT_EQ(p->Domains.size(), 2u);
  EXPECT_EQ(p->Domains[1].Pattern, "c.d");
  EXPECT_EQ(p->Domains[1].Match, "regex");
  EXPECT_TRUE(p->MXPatterns.empty());
  EXPECT_EQ(p->Notes, "n");

  // Enabled has three states: null and a missing key both leave it empty, which is not the same as
  // false.
  auto q = readProvider(parse(R"({"name": "x", "enabled": null})"));
  ASSERT_TRUE(q.has_value());
  EXPECT_FALSE(q->Enabled.has_value());
  EXPECT_FALSE(q->ID.Set);
}

// One wrong element refuses the whole list, so a caller never gets the good part of a damaged one.
// The valid first element in the list cases shows that the second one causes the failure.
TEST(Provider, ListFailsWholeOnAnyBadElement) {
  const char* bad[] = {
      R"([{"id": 1}, {"id": true}])",
      R"([{"id": 1}, {"enabled": "yes"}])",
      R"([{"id": 1}, {"domains": [5]}])",
      R"([{"id": 1}, {"mxPatterns": "a.b"}])",
      R"([{"id": 1}, {"name": 5}])",
      R"([{"id": 1}, 7])",
      R"({"id": 1})",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseProviders(text).has_value()) << text;
  // A null name is no error, unlike the number 5 above, and ids of both kinds may stand in one
  // list.
  auto ok = ParseProviders(R"([{"id": 1, "name": null}, {"id": "c-1"}])");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 2u);
}

TEST(Provider, WritesKeysInTableOrderWithOmissions) {
  // The first provider fills every field; the second leaves out what may be missing. An empty
  // color, empty notes, an unset enabled flag and an empty match are dropped from the output, but
  // the two lists are written even when empty.
  Provider full{numericID(7), "N", "isp", "#abc", true, {{"a.b", ""}, {"x", "regex"}}, {{".mx.b", "contains"}}, "n"};
  Provider bare{textID("c-1"), "M", "mailbox", "", std::nullopt, {}, {}, ""};
  const std::vector<Provider> list{full, bare};
  EXPECT_EQ(ProvidersJSON(list), R"([{"id":7,"name":"N","category":"isp","color":"#abc","enabled":true,)"
                                 R"("domains":[{"pattern":"a.b"},{"pattern":"x","match":"regex"}],)"
                                 R"("mxPatterns":[{"pattern":".mx.b","match":"contains"}],"notes":"n"},)"
                                 R"({"id":"c-1","name":"M","category":"mailbox","domains":[],"mxPatterns":[]}])");
  // With this option empty lists become null instead of []. The span views the one provider in
  // place.
  EXPECT_EQ(ProvidersJSON(std::span(&bare, 1), {.nullEmptyLists = true}),
            R"([{"id":"c-1","name":"M","category":"mailbox","domains":null,"mxPatterns":null}])");

  // What is written reads back the same.
  auto back = ParseProviders(ProvidersJSON(list));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(ProvidersJSON(*back), ProvidersJSON(list));
}

// The raw reader keeps name, category, color and both lists as the JSON values it found, so 42
// stays a number and "a.b, c.d" stays one unsplit text. A missing key gives null.
TEST(RawProvider, KeepsLooseValuesAsFound) {
  auto r = readRawProvider(parse(R"({"Id": 7, "name": 42, "COLOR": "red", "domains": "a.b, c.d",
                                     "mxPatterns": [{"host": "x", "matchType": "suffix"}], "extra": 1})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ID.Text, "7");
  EXPECT_EQ(r->Name, JSON(42));
  EXPECT_TRUE(r->Category.is_null());
  EXPECT_EQ(r->Color, JSON("red"));
  EXPECT_FALSE(r->Enabled.has_value());
  EXPECT_EQ(r->Domains, JSON("a.b, c.d"));
  EXPECT_EQ(r->MXPatterns, parse(R"([{"host":"x","matchType":"suffix"}])"));

  // Looseness ends at the id and the enabled flag: a wrong type there refuses the object, as does
  // a top level that is no object.
  for (const char* bad : {R"([])", R"("x")", R"({"id": true})", R"({"id": {}})", R"({"enabled": 1})"})
    EXPECT_FALSE(readRawProvider(parse(bad)).has_value()) << bad;
  auto empty = readRawProvider(parse(R"({"enabled": null, "id": null})"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->Domains.is_null());
}

// Letter case, outer blanks (U+3000 too) and the choice of "_" or "-" make no difference. A word
// that is no known alias, such as "prefix", falls back to "contains", as does an empty text.
TEST(MatchType, NormalizesAliases) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {" Ends_With ", "ends-with"}, {"suffix", "ends-with"}, {"EndsWith", "ends-with"},
      {"ends-with", "ends-with"},   {"EQ", "exact"},         {"equals", "exact"},
      {"exact", "exact"},           {"RegExp", "regex"},     {"regex", "regex"},
      {"prefix", "contains"},       {"", "contains"},        {"\u3000contains", "contains"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeMatchType(c.in), c.want) << c.in;
}

TEST(Categories, TableAndLabels) {
  ASSERT_EQ(categories().size(), 7u);
  EXPECT_EQ(categories().front().key, "mailbox");
  EXPECT_EQ(categories().back().key, "transactional");
  EXPECT_TRUE(isCategory("self-hosted"));
  // Keys are compared exactly, so a capital letter makes an unknown category.
  EXPECT_FALSE(isCategory("Mailbox"));
  EXPECT_EQ(catLabel("security"), "Security gateway");
  EXPECT_EQ(catLabel("isp"), "ISP");
  EXPECT_EQ(catLabel("other"), "other");
}

TEST(PatternText, FormatAndParseRoundTrip) {
  const std::vector<Pattern> list{{"a.b", "exact"}, {"^mx\\d+\\.", "regex"}, {"c.d", ""}};
  // The second argument is the default type. Patterns of that type, or with an empty one, are
  // written bare, and others get a "type: " prefix. Lines are joined by CRLF with none after the
  // last.
  const std::string text = FormatPatterns(list, "exact");
  EXPECT_EQ(text, "a.b\r\nregex: ^mx\\d+\\.\r\nc.d");
  const auto back = ParsePatterns(text, "exact");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].Pattern, "a.b");
  EXPECT_EQ(back[0].Match, "exact");
  EXPECT_EQ(back[1].Pattern, "^mx\\d+\\.");
  EXPECT_EQ(back[1].Match, "regex");
  EXPECT_EQ(back[2].Match, "exact");  // the default fills an empty match
  EXPECT_EQ(FormatPatterns({}, "exact"), "");

  // A pattern that begins like a type prefix keeps its type written out, also the default one.
  const std::vector<Pattern> prefixed{{"ends-with:x.example", "exact"}, {"Regex: y", ""}};
  // Written bare, "ends-with:x.example" would read back as the pattern "x.example" with another
  // type. Parsing takes off only the first prefix, so "exact: Regex: y" gives back "Regex: y".
  const std::string typed = FormatPatterns(prefixed, "exact");
  EXPECT_EQ(typed, "exact: ends-with:x.example\r\nexact: Regex: y");
  const auto again = ParsePatterns(typed, "exact");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].Pattern, "ends-with:x.example");
  EXPECT_EQ(again[0].Match, "exact");
  EXPECT_EQ(again[1].Pattern, "Regex: y");
}

TEST(PatternText, ParsesPrefixesLinesAndBlanks) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> want;  // pattern, match
  };
  // Type names ignore letter case, and blanks around a pattern are trimmed, but the pattern keeps
  // its own case. Blank lines and a prefix with nothing after it give no pattern. "prefix" names
  // no type, so that line is a pattern as a whole and takes the default type.
  const Case cases[] = {
      {"ReGeX: ^A+$", {{"^A+$", "regex"}}},
      {"regex:", {}},
      {"regex:   \r\n\r\n  ", {}},
      {"\n\r\n  Mx.A.B  \r\r\nends-with:.x.y\ncontains:z\nEXACT: q",
       {
           {"Mx.A.B", "ends-with"},
           {".x.y", "ends-with"},
           {"z", "contains"},
           {"q", "exact"},
       }},
      {"prefix: a", {{"prefix: a", "ends-with"}}},
      // U+0130 lower-cases to a shorter "i": the pattern is still what follows the colon
      {"conta\u0130ns: x.Y", {{"x.Y", "contains"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto got = ParsePatterns(c.text, "ends-with");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& p : got) pairs.emplace_back(p.Pattern, p.Match);
    EXPECT_EQ(pairs, c.want) << c.text;
  }
}

TEST(BuiltinDataset, HasTheShippedShape) {
  struct Row {
    double id;
    // A null name skips the name check for that row.
    const char* name;
    const char* category;
    size_t domains, mx;
    bool notes;
  };
  // The rows stand in the order of the table, so adding, removing or moving a provider or a
  // pattern there needs the same change here.
  const Row rows[] = {
      {1, "Microsoft / Hotmail / Office365", "mailbox", 26, 7, true},
      {2, "123-Reg", "hosting", 0, 1, false},
      {3, "GoDaddy", "hosting", 0, 4, false},
      {4, "Rackspace", "mailbox", 0, 3, false},
      {5, "AppRiver / Arsmtp Exghost", "security", 0, 4, false},
      {6, "Cox Communications", "isp", 2, 2, false},
      {7, "Windstream", "isp", 2, 1, false},
      {8, "CN4E", "hosting", 0, 1, false},
      {9, "Yandex", "mailbox", 7, 4, false},
      {10, "Strato / Rzone", "hosting", 0, 2, false},
      {11, nullptr, "mailbox", 0, 1, true},
      {12, "1&1 / IONOS / Kundenserver", "hosting", 0, 40, true},
  };
  const auto& list = BuiltinDataset();
  // Must stop on a mismatch, because the loop uses the index of the list for the rows too.
  ASSERT_EQ(list.size(), std::size(rows));
  size_t dotted = 0, total = 0, trailingDot = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const Provider& p = list[i];
    const Row& r = rows[i];
    SCOPED_TRACE(p.Name);
    EXPECT_TRUE(p.ID.IsNum);
    EXPECT_EQ(p.ID.Num, r.id);
    if (r.name) {
      EXPECT_EQ(p.Name, r.name);
    }
    EXPECT_EQ(p.Category, r.category);
    EXPECT_EQ(p.Domains.size(), r.domains);
    EXPECT_EQ(p.MXPatterns.size(), r.mx);
    EXPECT_EQ(!p.Notes.empty(), r.notes);
    EXPECT_TRUE(p.Color.empty());
    EXPECT_FALSE(p.Enabled.has_value());
    for (const auto& pat : p.Domains) EXPECT_TRUE(pat.Match.empty() && !pat.Pattern.empty());
    for (const auto& pat : p.MXPatterns) {
      EXPECT_TRUE(pat.Match.empty() && !pat.Pattern.empty());
      ++total;
      dotted += pat.Pattern.front() == '.';
      trailingDot += pat.Pattern.back() == '.';
    }
  }
  // More than half of the MX patterns begin with a dot. The counts in the rows add up to 70, so at
  // least 36 must. Doubling avoids the rounding of an integer division.
  EXPECT_GT(dotted * 2, total);
  // Exactly one MX pattern ends in a dot, so trimming it would fail here.
  EXPECT_EQ(trailingDot, 1u);

  // Every object carries a "sources" list of texts, and every pattern is a plain JSON string.
  const JSON doc = parse(builtinDatasetJSON());
  for (const auto& obj : doc) {
    // The list is looked up in a const object next, which cannot add a missing key, so its
    // presence is settled first.
    ASSERT_TRUE(obj.contains("sources"));
    EXPECT_TRUE(obj["sources"].is_array() && !obj["sources"].empty());
    for (const auto& s : obj["sources"]) EXPECT_TRUE(s.is_string());
    for (const char* key : {"domains", "mxPatterns"})
      for (const auto& pat : obj[key]) EXPECT_TRUE(pat.is_string());
  }
}

}  // namespace
}  // namespace mx
