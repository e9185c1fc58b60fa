/*
 * Follows user-made providers from JSON text to repaired records, through merging with an existing
 * list, and back to text. NormalizeCustomProviders starts from text and NormalizeList from
 * records, and both have to give the same result. Bad entries are dropped with a message while odd
 * field values are replaced in silence, so ok and messages tell what was lost. Most checks compare
 * lists as compact text from json(); identifiers made on the way are random, so isNewID checks
 * their form.
 */
#include "mx/rules/custom.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace mx {
namespace {

using namespace std::chrono;

// Empty pattern lists print as null, the form the expected texts use.
std::string json(std::span<const Provider> list) {
  return ProvidersJSON(list, {.nullEmptyLists = true});
}

// The 4 is the UUID version and [89ab] holds the variant bits 10. The whole text has to fit, and
// the static expression is built once.
bool isNewID(std::string_view id) {
  static const std::regex form("c-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(id.begin(), id.end(), form);
}

TEST(NewID, IsARandomVersionFourUUID) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    const std::string id = NewID();
    EXPECT_TRUE(isNewID(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

// Providers may come as a bare array or under the key customProviders, providers or rules. A null
// value counts as an absent key, and an object with none of the keys is an empty import without a
// message. A key that holds something other than an array is refused.
TEST(NormalizeCustomProviders, DocumentForms) {
  const std::string entry = R"([{"id":"a","name":"A"}])";
  struct Case {
    std::string text;
    size_t accepted;
    std::vector<std::string> messages;
  };
  // A number beyond the range of a double does not spoil the document: 1e400 as an id is
  // tolerated, but 1E+999 as a name counts as missing. The depth limit includes the outer array
  // and the entry object, so 510 + 2 = 512 levels pass and 511 + 2 = 513 do not.
  const Case cases[] = {
      {entry, 1, {}},
      {R"({"customProviders":)" + entry + "}", 1, {}},
      {R"({"providers":)" + entry + "}", 1, {}},
      {R"({"rules":)" + entry + "}", 1, {}},
      {R"({"customProviders":null,"rules":)" + entry + "}", 1, {}},
      {R"({"providers":[],"rules":)" + entry + "}", 0, {}},  // the first present key wins, even when empty
      {R"({"CustomProviders":)" + entry + "}", 0, {}},       // keys are matched exactly
      {R"({"other":1})", 0, {}},
      {"[]", 0, {}},
      {R"([{"id":1e400,"name":"A","color":-1e400},{"id":"b","name":1E+999}])", 1, {"Entry 2 is missing a name."}},
      {R"("abc")", 0, {"Expected a JSON array of providers."}},
      {"42", 0, {"Expected a JSON array of providers."}},
      {"null", 0, {"Expected a JSON array of providers."}},
      {R"({"rules":"x"})", 0, {"Expected a JSON array of providers."}},
      {"[{", 0, {"File is not valid JSON."}},
      {"", 0, {"File is not valid JSON."}},
      {"[] []", 0, {"File is not valid JSON."}},
      // nesting beyond any real file is refused before it can exhaust the stack
      {R"([{"name":"deep","domains":)" + std::string(100000, '[') + std::string(100000, ']') + "}]",
       0,
       {"File is not valid JSON."}},
      {R"([{"name":"at the limit","domains":)" + std::string(510, '[') + std::string(510, ']') + "}]", 1, {}},
      {R"([{"name":"past the limit","domains":)" + std::string(511, '[') + std::string(511, ']') + "}]",
       0,
       {"File is not valid JSON."}},
  };
  for (const Case& c : cases) {
    const auto r = NormalizeCustomProviders(c.text);
    EXPECT_EQ(r.providers.size(), c.accepted) << c.text;
    EXPECT_EQ(r.messages, c.messages) << c.text;
    // One bad entry makes ok false even when others were accepted, so callers have to look at
    // providers as well.
    EXPECT_EQ(r.ok, c.messages.empty()) << c.text;
  }
}

TEST(NormalizeCustomProviders, MessagesNameEntriesByPosition) {
  // Positions count from one and include rejected entries. "Not an object" also covers an object
  // with a field of an unusable type: id is a boolean in entry 6 and enabled is text in entry 7.
  const auto r = NormalizeCustomProviders(R"([
    {"name": "one"}, {"name": "  "}, "text", {"category": "isp"}, {"name": "five"},
    {"id": true, "name": "six"}, {"name": "seven", "enabled": "yes"}, null, {"name": null}, {"name": "ten"}])");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Entry 2 is missing a name.", "Entry 3 is not an object.",
                                                  "Entry 4 is missing a name.", "Entry 6 is not an object.",
                                                  "Entry 7 is not an object.", "Entry 8 is not an object.",
                                                  "Entry 9 is missing a name."}));
  ASSERT_EQ(r.providers.size(), 3u);
  EXPECT_EQ(r.providers[0].Name, "one");
  EXPECT_EQ(r.providers[1].Name, "five");
  EXPECT_EQ(r.providers[2].Name, "ten");
}

TEST(NormalizeCustomProviders, RepairsFields) {
  std::string longName;
  // "é" takes two bytes in UTF-8, so the 160 bytes expected below are 80 characters: the limit on
  // names counts characters, not bytes.
  for (int i = 0; i < 100; ++i) longName += "é";
  struct Case {
    std::string entry;  // one JSON object
    std::string want;   // the normalised provider, compact
  };
  // Colors need # and three or six hex digits, else the default is used; unknown categories become
  // mailbox. Entry keys ignore case and the last one wins, so NAME replaces name. Lists may be
  // text split at commas and line breaks, or arrays of texts and objects, where host stands in for
  // pattern and matchType for match; blanks, numbers and nulls are skipped. A blank match means
  // contains, while a plain text in domains means exact.
  const Case cases[] = {
      {R"({"id":"x","name":42})",
       R"({"id":"x","name":"42","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
      {R"({"id":"x","name":"  Acme\u3000","category":"Mailbox","color":"#ABC","enabled":false,"notes":"n","extra":1})",
       R"({"id":"x","name":"Acme","category":"mailbox","color":"#ABC","enabled":false,"domains":null,"mxPatterns":null})"},
      {R"({"id":"x","name":"A","category":" isp ","color":" #a1B2c3 ","enabled":null})",
       R"({"id":"x","name":"A","category":"isp","color":"#a1B2c3","enabled":true,"domains":null,"mxPatterns":null})"},
      {R"({"id":"x","name":"A","category":"bank","color":"red"})",
       R"({"id":"x","name":"A","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
      {R"({"id":"x","name":"A","color":"#abcd"})",
       R"({"id":"x","name":"A","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
      {R"({"id":2.5,"name":"A","NAME":"B"})",
       R"({"id":"2.5","name":"B","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
      {R"({"id":"x","name":"A","domains":"a.b, ,c.d","mxPatterns":[{"host":"x","matchType":"suffix"}]})",
       R"({"id":"x","name":"A","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":[{"pattern":"a.b","match":"exact"},{"pattern":"c.d","match":"exact"}],"mxPatterns":[{"pattern":"x","match":"ends-with"}]})"},
      {R"({"id":"x","name":"A","domains":[" Mail.Example. ","",5,null,{"pattern":"^a","match":"REGEXP"},{"pattern":"b","match":" "}],"mxPatterns":"mx1\n\nmx2,"})",
       R"({"id":"x","name":"A","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":[{"pattern":"Mail.Example.","match":"exact"},{"pattern":"^a","match":"regex"},{"pattern":"b","match":"contains"}],"mxPatterns":[{"pattern":"mx1","match":"contains"},{"pattern":"mx2","match":"contains"}]})"},
      {R"({"id":"x","name":"A","domains":{"pattern":"a"},"mxPatterns":7})",
       R"({"id":"x","name":"A","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
      {R"({"id":"x","name":")" + longName + R"("})",
       R"({"id":"x","name":")" + longName.substr(0, 160) +
           R"(","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
      // A cut that ends on white space is trimmed too, so that the name normalises to itself.
      {R"({"id":"x","name":")" + std::string(79, 'n') + " tail" + R"("})",
       R"({"id":"x","name":")" + std::string(79, 'n') +
           R"(","category":"mailbox","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
  };
  for (const Case& c : cases) {
    const auto r = NormalizeCustomProviders("[" + c.entry + "]");
    EXPECT_TRUE(r.ok) << c.entry;
    EXPECT_EQ(json(r.providers), "[" + c.want + "]") << c.entry;
  }
}

TEST(NormalizeCustomProviders, IdentifiersAreKeptOrMadeUnique) {
  // The number 7 becomes the text "7" and keeps it as the first holder, so the later "7" gets a
  // new identifier. The entries named c and d had none to keep.
  const auto r =
      NormalizeCustomProviders(R"([{"id":7,"name":"a"},{"id":"7","name":"b"},{"name":"c"},{"id":"","name":"d"},
                                   {"id":"k","name":"e"},{"id":"k","name":"f"}])");
  ASSERT_EQ(r.providers.size(), 6u);
  EXPECT_EQ(r.providers[0].ID.Text, "7");
  for (const size_t i : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) EXPECT_TRUE(isNewID(r.providers[i].ID.Text)) << i;
  EXPECT_EQ(r.providers[4].ID.Text, "k");
  std::set<std::string> ids;
  for (const auto& p : r.providers) {
    EXPECT_FALSE(p.ID.IsNum);
    ids.insert(p.ID.Text);
  }
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_TRUE(r.ok);
}

// Made by the normaliser, so the records are already in their final form; the round trip test
// needs that to compare without differences.
std::vector<Provider> sample() {
  return NormalizeCustomProviders(R"([
    {"id":"c-1","name":"Acme Mail","category":"hosting","color":"#123","domains":["acme.test"],
     "mxPatterns":[{"pattern":".acme-mx.test","match":"ends-with"}]},
    {"id":"c-2","name":"Ünï \"quoted\"","enabled":false},
    {"id":"c-3","name":"Third","mxPatterns":"a,b"}])")
      .providers;
}

TEST(ExportPayload, LayoutAndRoundTrip) {
  const auto list = sample();
  const auto at = sys_days(2025y / 3 / 9) + 14h + 5min + 31s + 42ms;
  const auto out = ExportPayload(std::span<const Provider>(list).subspan(1, 1), at);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({
  "customProviders": [
    {
      "id": "c-2",
      "name": "Ünï \"quoted\"",
      "category": "mailbox",
      "color": "#d6ff4a",
      "enabled": false,
      "domains": null,
      "mxPatterns": null
    }
  ],
  "exportedAt": "2025-03-09T14:05:31.042Z",
  "product": "tarnwick",
  "version": 1
})");

  // Without a given time exportedAt varies, so this text is checked by reading it back. The
  // importer picks customProviders and passes over the other keys.
  const auto full = ExportPayload(list);
  ASSERT_TRUE(full);
  const auto back = NormalizeCustomProviders(*full);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(json(back.providers), json(list));
  EXPECT_EQ(json(NormalizeList(list)), json(list)) << "normalising is idempotent";
}

// Normalising records directly gives what writing them as JSON and reading that back gives.
TEST(NormalizeList, SameAsTheRecordsReadBackFromTheirJson) {
  auto withID = [](Provider p, ProviderID id) {
    p.ID = std::move(id);
    return p;
  };
  Provider base;
  base.Name = "  Acme Mail  ";
  base.Category = " security ";
  base.Color = "#ABC";
  base.Domains = {{" acme.test ", ""}, {"", ""}, {"x.test", "Suffix"}};
  base.MXPatterns = {{"mx.acme.test", ""}, {"  ", "regex"}};
  Provider odd = base;
  // 0xff and 0xfe never occur in UTF-8, so both paths have to treat the bad bytes alike. The name
  // also runs past 80 characters, and where it is cut depends on how many characters those bytes
  // become.
  odd.Name = std::string("Bad \xff\xfe name ") + std::string(100, 'n');
  odd.Category = "nonsense";
  odd.Color = "red";
  odd.Enabled = false;
  odd.Notes = "dropped";
  odd.MXPatterns = {{"mx\x80.test", "EXACT"}};
  const std::vector<Provider> list = {
      withID(base, textID("c-1")),  withID(odd, textID("c-2\xff")), withID(base, numericID(12)),
      withID(base, numericID(2.5)), withID(odd, textID(" c-3 ")),
  };
  const auto viaJSON = NormalizeCustomProviders(ProvidersJSON(list, {.nullEmptyLists = true})).providers;
  EXPECT_EQ(json(NormalizeList(list)), json(viaJSON));

  Provider nameless = base;
  nameless.Name = "  ";
  // The nameless entry is dropped before it can claim c-9, so the second entry keeps it and the
  // third, a true repeat, gets a new one.
  const std::vector<Provider> dropped = {withID(nameless, textID("c-9")), withID(base, textID("c-9")),
                                         withID(base, textID("c-9"))};
  const auto kept = NormalizeList(dropped);
  ASSERT_EQ(kept.size(), 2u) << "the nameless entry is left out";
  EXPECT_EQ(kept[0].ID.Text, "c-9");
  EXPECT_NE(kept[1].ID.Text, "c-9") << "a repeated identifier gets a new one";
}

TEST(MergeCustom, ReplacesInPlaceAppendsOrReplacesAll) {
  const auto existing = sample();
  const auto incoming =
      NormalizeCustomProviders(R"([{"id":"c-4","name":"New"},{"id":"c-2","name":"Second again"}])").providers;
  auto names = [](const std::vector<Provider>& l) {
    std::vector<std::string> out;
    for (const auto& p : l) out.push_back(p.ID.Text + ":" + p.Name);
    return out;
  };
  // c-2 is replaced where it stands and c-4 goes to the end, although it comes first in incoming.
  // With the last argument true the existing list is discarded and the incoming order stays.
  EXPECT_EQ(names(MergeCustom(existing, incoming, false)),
            (std::vector<std::string>{"c-1:Acme Mail", "c-2:Second again", "c-3:Third", "c-4:New"}));
  EXPECT_EQ(names(MergeCustom(existing, incoming, true)), (std::vector<std::string>{"c-4:New", "c-2:Second again"}));
  EXPECT_EQ(names(MergeCustom(existing, {}, false)), names(existing));
}

}  // namespace
}  // namespace mx

namespace mx {
namespace {

TEST(ImportCustom, MergesWhatWasAcceptedAndSaysSo) {
  Provider a;
  a.ID = textID("a");
  a.Name = "A";
  const std::vector<Provider> current = {a};
  // The entry c has no name, so it is skipped: Accepted counts what this text brought in, while
  // the total counts the merged list.
  CustomImport partly = ImportCustom(current, R"([{"id": "b", "name": "B"}, {"id": "c"}])", false);
  EXPECT_EQ(partly.Accepted, 1u);
  ASSERT_EQ(partly.Providers.size(), 2u);
  EXPECT_EQ(partly.Providers[1].Name, "B");
  EXPECT_EQ(ImportSummary(partly), "Imported 1 custom providers (2 total). 1 entries were skipped.");

  CustomImport replaced = ImportCustom(current, R"({"rules": [{"id": "b", "name": "B"}]})", true);
  EXPECT_EQ(ImportSummary(replaced), "Imported 1 custom providers (1 total).");

  // Text that cannot be read leaves the current list in Providers, so taking the result over loses
  // nothing.
  CustomImport refused = ImportCustom(current, "not json", false);
  EXPECT_EQ(refused.Accepted, 0u);
  EXPECT_EQ(refused.Messages, std::vector<std::string>{"File is not valid JSON."});
  ASSERT_EQ(refused.Providers.size(), 1u);
  EXPECT_EQ(refused.Providers[0].Name, "A");
  EXPECT_EQ(ExportSummary(3), "Exported 3 custom providers.");
}

TEST(DraftFromRow, UsesTheDomainAndTheMXSuffix) {
  struct Case {
    Class row;
    std::string want;  // without the identifier
  };
  auto row = [](std::string domain, std::string primary, std::string allJoined) {
    Class c;
    c.Domain = std::move(domain);
    c.PrimaryMX = std::move(primary);
    c.AllMXJoined = std::move(allJoined);
    return c;
  };
  // The pattern comes from the primary host, so "mx1.mail.a.b" gives ".mail.a.b" and the joined
  // list is ignored; without a primary, the joined list is used. Both hosts in "a.b; mx2.a.b"
  // reduce to ".a.b", and one pattern comes out.
  const Case cases[] = {
      {row("a.b", "mx1.mail.a.b", "other.host.test"),
       R"("name":"a.b mail","category":"self-hosted","color":"#d6ff4a","enabled":true,"domains":[{"pattern":"a.b","match":"exact"}],"mxPatterns":[{"pattern":".mail.a.b","match":"ends-with"}]})"},
      {row("a.b", "", "a.b; mx2.a.b"),
       R"("name":"a.b mail","category":"self-hosted","color":"#d6ff4a","enabled":true,"domains":[{"pattern":"a.b","match":"exact"}],"mxPatterns":[{"pattern":".a.b","match":"ends-with"}]})"},
      {row("solo.test", "", ""),
       R"("name":"solo.test mail","category":"self-hosted","color":"#d6ff4a","enabled":true,"domains":[{"pattern":"solo.test","match":"exact"}],"mxPatterns":null})"},
      {row("", "", ""),
       R"("name":"","category":"self-hosted","color":"#d6ff4a","enabled":true,"domains":null,"mxPatterns":null})"},
  };
  for (const Case& c : cases) {
    const Provider p = DraftFromRow(c.row);
    EXPECT_TRUE(isNewID(p.ID.Text)) << p.ID.Text;
    const std::string text = json(std::span<const Provider>(&p, 1));
    const std::string prefix = R"([{"id":")" + p.ID.Text + "\",";
    // ASSERT, as substr below throws when the text is shorter than prefix. The identifier is
    // random, so it is taken from p and cut off before the comparison.
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.substr(prefix.size()), c.want + "]") << c.row.Domain;
  }
}

// Upper case and trailing full stops go as well. "Example.com" keeps both labels, as cutting one
// would leave ".com", a suffix shared by countless unrelated hosts.
TEST(Custom, MXSuffixIsTheHostWithoutItsFirstLabel) {
  EXPECT_EQ(MXSuffix("MX1.Mail.Example.COM."), ".mail.example.com");
  EXPECT_EQ(MXSuffix("Example.com"), ".example.com");
  EXPECT_EQ(MXSuffix("localhost.."), ".localhost");
  EXPECT_EQ(MXSuffix(""), "");
  EXPECT_EQ(MXSuffix("..."), "");
}

}  // namespace
}  // namespace mx
