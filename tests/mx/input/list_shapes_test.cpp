// Lists as common programs write them (tests/fixtures/lists/make_lists.py) go through the real readers:
// every address of the main column arrives exactly once, in canonical form. And the workbook fixtures
// that read right before read the same (tests/fixtures/xlsx/as_read.json holds what they gave).

#include <gtest/gtest.h>

#include "mx/input/normalize.h"
#include "mx/input/preview.h"
#include "mx/input/xlsxread.h"
#include "mx/text/json.h"
#include "support/test_files.h"

namespace mx {
namespace {

using Lines = std::vector<std::string>;
using testing::fixturePath;

// A fixture that can't be parsed is reported here and gives a null value of size 0, which then
// stops the caller at its check of the minimum size.
JSON fixtureJSON(std::string_view rel) {
  Result<JSON> doc = parseJSON(testing::readFile(fixturePath(rel)));
  EXPECT_TRUE(doc) << rel;
  return doc ? *doc : JSON();
}

// Entries without a valid address, such as notes or blank cells, drop out. Order and duplicates
// stay, so an address that arrives twice makes the comparison with the expected list fail.
Lines addresses(const Lines& entries) {
  Lines out;
  for (const std::string& e : entries) {
    if (std::string a = NormalizeEmail(e); !a.empty()) out.push_back(std::move(a));
  }
  return out;
}

TEST(ListShapes, EveryAddressOfTheMainColumnArrivesOnceInCanonicalForm) {
  const JSON expected = fixtureJSON("lists/expected.json");
  // Without a minimum, an emptied fixture would let the loop run zero times and pass.
  ASSERT_GE(expected.size(), 13u);
  for (const auto& [file, want] : expected.items()) {
    const Result<Preview> p = PreviewFile(fixturePath("lists/" + file), "", "");
    ASSERT_TRUE(p) << file << ": " << p.error().message;
    EXPECT_EQ(addresses(p->Emails), want.get<Lines>()) << file;
  }
}

TEST(ListShapes, PreviewsSayWhichRowIsTheHeader) {
  const std::pair<std::string, size_t> cases[] = {
      {"title_rows.xlsx", 3},  {"title_rows.csv", 3}, {"styled_empty_row.xlsx", 2},
      {"unicode_text.txt", 1}, {"headerless.csv", 0},
  };
  // Rows count from 1, which leaves 0 to mean that there is no header; Headerless has to say the
  // same.
  for (const auto& [file, number] : cases) {
    const Result<Preview> p = PreviewFile(fixturePath("lists/" + file), "", "");
    ASSERT_TRUE(p) << file;
    EXPECT_EQ(p->HeaderRowNumber, number) << file;
    EXPECT_EQ(p->Headerless, number == 0) << file;
  }
  // Used without a check of its own, because the loop has already asserted that this file can be
  // read.
  const Result<Preview> title = PreviewFile(fixturePath("lists/title_rows.xlsx"), "", "");
  EXPECT_EQ(title->Columns, (Lines{"Name", "Company", "Work Email", "Phone"}));
  EXPECT_EQ(title->Guessed, "Work Email");
}

TEST(ListShapes, WorkbooksThatReadRightBeforeReadTheSame) {
  const JSON recorded = fixtureJSON("xlsx/as_read.json");
  ASSERT_GE(recorded.size(), 40u);
  for (const JSON& r : recorded) {
    const std::string book = r["book"], sheet = r["sheet"];
    const Result<Preview> p = ParseXLSXFile(fixturePath("xlsx/" + book), "", sheet);
    // Books that failed when recorded must still fail, with the same message. A read that now
    // succeeds is shown as "(no error)" in the mismatch.
    if (r.contains("error")) {
      EXPECT_EQ(p ? std::string("(no error)") : p.error().message, r["error"].get<std::string>()) << book;
      continue;
    }
    ASSERT_TRUE(p) << book << " " << sheet << ": " << p.error().message;
    EXPECT_EQ(p->Columns, r["columns"].get<Lines>()) << book << " " << sheet;
    EXPECT_EQ(p->Guessed, r["guessed"].get<std::string>()) << book << " " << sheet;
    EXPECT_EQ(p->Headerless, r["headerless"].get<bool>()) << book << " " << sheet;
    EXPECT_EQ(p->Emails, r["emails"].get<Lines>()) << book << " " << sheet;
  }
}

}  // namespace
}  // namespace mx
