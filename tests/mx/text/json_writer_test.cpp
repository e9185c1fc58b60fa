/*
 * Sends the same sequence of writer calls to a compact and an indented JSONWriter and compares the
 * complete text, so one misplaced comma, space or line break fails. The other tests cover one-line
 * containers within an indented document and parsed values written back. Each expected text is a
 * literal, so a deliberate change of format has to be made here too.
 */
#include "mx/text/json_writer.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

void writeSample(JSONWriter& w) {
  w.beginObject();
  w.key("a");
  w.number(1);
  w.key("big");
  w.number(1e21);
  w.key("s");
  w.string("x<y\"");
  w.key("empty");
  w.beginArray();
  w.endArray();
  w.key("obj");
  w.beginObject();
  w.endObject();
  w.key("list");
  w.beginArray();
  w.boolean(true);
  w.null();
  w.integer(-3);
  w.endArray();
  w.key("raw");
  // The odd spacing is deliberate: raw text is laid out anew in the writer's own form, while 1.50
  // keeps its last zero and the punctuation inside the string stays untouched.
  w.raw(R"( { "k" : [ 1.50, {}, "a,b:[c]\"" ] , "e":[ ] } )");
  w.endObject();
}

TEST(JsonWriter, CompactAndIndentedForms) {
  JSONWriter compact;
  writeSample(compact);
  EXPECT_EQ(compact.text(),
            R"({"a":1,"big":1000000000000000000000,"s":"x\u003cy\"","empty":[],"obj":{},"list":[true,null,-3],)"
            R"("raw":{"k":[1.50,{},"a,b:[c]\""],"e":[]}})");

  JSONWriter indented(2);
  writeSample(indented);
  EXPECT_EQ(indented.text(), R"({
  "a": 1,
  "big": 1000000000000000000000,
  "s": "x\u003cy\"",
  "empty": [],
  "obj": {},
  "list": [
    true,
    null,
    -3
  ],
  "raw": {
    "k": [
      1.50,
      {},
      "a,b:[c]\""
    ],
    "e": []
  }
})");
}

TEST(JsonWriter, OneLineContainersInsideAnIndentedDocument) {
  JSONWriter w(2);
  w.beginObject();
  w.key("list");
  w.beginArray(JSONWriter::Layout::OneLine);
  w.string("a");
  w.beginObject(JSONWriter::Layout::Indented);  // inside a one-line container everything is on its line
  w.key("k");
  w.raw("[1, 2]");
  w.endObject();
  w.endArray();
  w.key("after");
  w.beginArray();
  w.integer(2);
  w.endArray();
  w.endObject();
  EXPECT_EQ(w.text(), "{\n  \"list\": [\"a\",{\"k\":[1,2]}],\n  \"after\": [\n    2\n  ]\n}");
}

TEST(JsonWriter, WritesParsedValuesInStoredOrder) {
  // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly, so it shows that large
  // integers keep every digit.
  auto v = parseJSON(R"({"z": 18446744073709551615, "a": [2.5, -0.000001], "m": {}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(writeJSON(*v), R"({"z":18446744073709551615,"a":[2.5,-0.000001],"m":{}})");
}

}  // namespace
}  // namespace mx
