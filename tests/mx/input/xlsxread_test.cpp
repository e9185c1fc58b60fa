#include "mx/input/xlsxread.h"

#include <gtest/gtest.h>

#include "mx/input/preview.h"
#include "mx/input/xlsx_sheet.h"
#include "support/test_files.h"

// The workbooks come from tests/fixtures/xlsx/make_fixtures.py: base.xlsx is openpyxl's own output, the
// others are copies of it edited for what openpyxl never writes.

namespace mx {
namespace {

using Lines = std::vector<std::string>;
using testing::fixturePath;

std::string book(std::string_view name) {
  return fixturePath("xlsx/" + std::string(name));
}

Preview mustRead(std::string_view file, const std::string& column, const std::string& sheet) {
  Result<Preview> p = ParseXLSXFile(book(file), column, sheet);
  EXPECT_TRUE(p) << file << ": " << (p ? "" : p.error().message);
  return p ? *p : Preview{};
}

std::string errorOf(std::string_view file, const std::string& sheet) {
  Result<Preview> p = ParseXLSXFile(book(file), "", sheet);
  return p ? std::string("(no error)") : p.error().message;
}

const Lines kSheets = {"Notes", "Contacts", "Only header", "Kunden \xC3\xBC", "Refs"};
const Lines kContactColumns = {"Name", "Email", "Email_1", "Age", "Subscribed", "__EMPTY", "Email_2"};

TEST(ParseXLSXFile, FirstSheetByDefaultWithAllSheetNames) {
  const Preview p = mustRead("base.xlsx", "", "");
  EXPECT_EQ(p.Sheets, kSheets);
  EXPECT_EQ(p.Sheet, "Notes");
  EXPECT_EQ(p.Columns, Lines{"Exported list"});
  EXPECT_EQ(p.Guessed, "Exported list");
  EXPECT_EQ(p.Emails, Lines{"see Contacts"});
  EXPECT_FALSE(p.Headerless);
}

// export_headers.xlsx: address columns named as real exports name them, none a recognised name.
TEST(ParseXLSXFile, UnrecognisedHeaderTakesTheColumnOfAddresses) {
  struct Case {
    std::string sheet, guessed;
    Lines emails;
  };
  const Case cases[] = {
      {"Outlook", "E-mail Address", {"ann@example.com", "cy@example.org"}},
      {"Google", "E-mail 1 - Value", {"dee@example.com", "eve@example.com"}},
      {"No addresses", "Who", {"Fay"}},
  };
  for (const auto& c : cases) {
    const Preview p = mustRead("export_headers.xlsx", "", c.sheet);
    EXPECT_EQ(p.Guessed, c.guessed) << c.sheet;
    EXPECT_EQ(p.Emails, c.emails) << c.sheet;
    EXPECT_FALSE(p.Headerless) << c.sheet;
  }
  // More rows than the choice looks at: the rows it held back come first, in order, then the rest.
  const Preview p = mustRead("export_headers.xlsx", "", "Long");
  EXPECT_EQ(p.Guessed, "Work Email");
  ASSERT_EQ(p.Emails.size(), 150u);
  for (size_t i = 0; i < p.Emails.size(); ++i) EXPECT_EQ(p.Emails[i], "p" + std::to_string(i) + "@example.com");
}

// Contacts: two empty leading rows, then Name, Email, Email, Age, Subscribed, a gap, Email; texts inline
// in base.xlsx and shared in shared.xlsx, which also has a row 8 whose A cell is rich text.

TEST(ParseXLSXFile, HeaderRowNamesAndChosenColumns) {
  struct Case {
    std::string file, column, guessed;
    Lines emails;
  };
  const Case cases[] = {
      {"base.xlsx", "", "Email", {"ann@example.com", "bob@example.org"}},
      {"shared.xlsx", "", "Email", {"ann@example.com", "bob@example.org"}},
      {"base.xlsx", "Email_1", "Email_1", {"ann.work@example.com", "cy@example.net"}},
      {"shared.xlsx", "Email_2", "Email_2", {"third"}},
      {"base.xlsx", "Age", "Age", {"34", "41.5", "1234567890123", "7"}},
      {"shared.xlsx", "Subscribed", "Subscribed", {"TRUE", "FALSE"}},
      // A chosen column that does not exist reads the first column.
      {"base.xlsx", "Nope", "Nope", {"Ann", "Bob", "Cy"}},
      {"shared.xlsx", "Nope", "Nope", {"Ann", "Bob", "Cy", "rich@example.com"}},
  };
  for (const auto& c : cases) {
    const Preview p = mustRead(c.file, c.column, "Contacts");
    EXPECT_EQ(p.Sheet, "Contacts");
    EXPECT_EQ(p.Columns, kContactColumns) << c.file << " " << c.column;
    EXPECT_EQ(p.Guessed, c.guessed) << c.file << " " << c.column;
    EXPECT_EQ(p.Emails, c.emails) << c.file << " " << c.column;
    EXPECT_EQ(p.Total, c.emails.size());
    EXPECT_FALSE(p.Headerless);
  }
}

TEST(ParseXLSXFile, HeaderlessSheetsReadColumnA) {
  // An address in the first row: every row is data, and only column A counts.
  Preview p = mustRead("base.xlsx", "", "Kunden \xC3\xBC");
  EXPECT_TRUE(p.Headerless);
  EXPECT_EQ(p.Columns, Lines{"email"});
  EXPECT_EQ(p.Guessed, "email");
  EXPECT_EQ(p.Emails, (Lines{"x@example.com", "y@example.com"}));
  // A header row with no data under it is its own only entry.
  p = mustRead("base.xlsx", "", "Only header");
  EXPECT_TRUE(p.Headerless);
  EXPECT_EQ(p.Emails, Lines{"Email"});
}

TEST(ParseXLSXFile, UnknownSheetGivesOnlyTheSheetList) {
  const Preview p = mustRead("base.xlsx", "", "contacts");  // names are compared exactly
  EXPECT_EQ(p.Sheets, kSheets);
  EXPECT_EQ(p.Sheet, "");
  EXPECT_TRUE(p.Columns.empty() && p.Emails.empty());
}

// What a program that walks the sheet again (an annotated copy) finds with the layout fields: the header
// row's cells, and the entries of the data rows in order.
struct Walked {
  Lines header;
  Lines entries;
};
Walked walkSheet(std::string_view file, const Preview& p) {
  Walked w;
  Result<ZipArchive> zip = ZipArchive::Open(book(file));
  EXPECT_TRUE(zip);
  if (!zip) return w;
  const std::vector<SheetRef> sheets = xlsxSheets(*zip).value();
  const auto ref = std::find_if(sheets.begin(), sheets.end(), [&](const SheetRef& s) { return s.Name == p.Sheet; });
  const SharedStrings shared = xlsxShared(*zip).value();
  size_t row = 0;
  forEachSheetRow(*zip, ref->Path, shared, [&](const SparseRow& cells, size_t) {
    if (p.HeaderRow == row) {
      w.header = denseRow(cells);
    } else if (row >= p.FirstDataRow) {
      for (std::string& e : SheetRowEntries(p, cells)) w.entries.push_back(std::move(e));
    }
    ++row;
  });
  return w;
}

TEST(ParseXLSXFile, TheLayoutLeadsARowWalkToTheSameHeaderAndEntries) {
  struct Case {
    std::string file, sheet, column;
    std::optional<size_t> headerRow;
    size_t headerNumber;
    std::string headerCell;  // of the column read, as the sheet holds it
  };
  const Case cases[] = {
      {"shared.xlsx", "Contacts", "", 2, 3, "Email"},  // after two empty rows
      {"shared.xlsx", "Contacts", "Email_1", 2, 3, "Email"}, {"base.xlsx", "Kunden \xC3\xBC", "", std::nullopt, 0, ""},
      {"base.xlsx", "Only header", "", std::nullopt, 0, ""}, {"export_headers.xlsx", "Long", "", 0, 1, "Work Email"},
  };
  for (const auto& c : cases) {
    const Preview p = mustRead(c.file, c.column, c.sheet);
    EXPECT_EQ(p.HeaderRow, c.headerRow) << c.file << " " << c.sheet;
    EXPECT_EQ(p.HeaderRowNumber, c.headerNumber) << c.file << " " << c.sheet;
    const Walked w = walkSheet(c.file, p);
    if (p.HeaderRow) {
      EXPECT_EQ(w.header.at(p.ColumnPositions.at(0)), c.headerCell) << c.file << " " << c.sheet;
    }
    EXPECT_EQ(w.entries, p.Emails) << c.file << " " << c.sheet;
  }
}

TEST(ReadSheetGrid, CellReferencesInAnyFormOrNone) {
  Result<ZipArchive> zip = ZipArchive::Open(book("refs.xlsx"));
  ASSERT_TRUE(zip);
  const SheetGrid grid = readSheetGrid(*zip, "xl/worksheets/sheet5.xml", SharedStrings{});
  EXPECT_FALSE(grid.Err);
  const std::vector<Lines> want = {
      {"Name", "Email"},
      {"Dee", "dee@example.com"},  // no references: columns in order from A
      {"Eve", "eve@example.com"},  // a3, b3
      // B4 replaced by a later b4; a cell without reference after it lands in C; a reference without
      // letters and one past column XFD are dropped.
      {"Fay", "fay@example.org", "3"},
  };
  EXPECT_EQ(grid.Rows, want);
}

TEST(XlsxShared, RichTextJoinedWithoutPhoneticRuns) {
  Result<ZipArchive> zip = ZipArchive::Open(book("shared.xlsx"));
  ASSERT_TRUE(zip);
  const SharedStrings shared = xlsxShared(*zip).value();
  ASSERT_EQ(shared.size(), 13u);
  EXPECT_EQ(shared[0], "rich@example.com");
  EXPECT_EQ(shared[6], "  ann@example.com ");  // texts are kept as written
  const SheetGrid grid = readSheetGrid(*zip, "xl/worksheets/sheet2.xml", shared);
  ASSERT_EQ(grid.Rows.size(), 8u);
  EXPECT_TRUE(grid.Rows[0].empty() && grid.Rows[1].empty());
  // " 0 " is index 0; 9999 lies past the table and "x" is no index: both empty.
  EXPECT_EQ(grid.Rows[7], (Lines{"rich@example.com", "", ""}));
}

TEST(XlsxSheets, RelationshipTargetsAndDefaultPaths) {
  for (const auto& [file, first] :
       {std::pair{"base.xlsx", "xl/worksheets/sheet1.xml"}, std::pair{"norels.xlsx", "xl/worksheets/sheet1.xml"},
        std::pair{"missing_sheet.xlsx", "xl/worksheets/sheet9.xml"}}) {
    Result<ZipArchive> zip = ZipArchive::Open(book(file));
    ASSERT_TRUE(zip) << file;
    const Result<std::vector<SheetRef>> sheets = xlsxSheets(*zip);
    ASSERT_TRUE(sheets) << file;
    ASSERT_EQ(sheets->size(), 5u);
    EXPECT_EQ((*sheets)[0].Path, first) << file;
    EXPECT_EQ((*sheets)[4].Path, "xl/worksheets/sheet5.xml") << file;
    EXPECT_EQ((*sheets)[3].Name, "Kunden \xC3\xBC");
  }
  // Without relationships the default paths still find the sheets.
  EXPECT_EQ(mustRead("norels.xlsx", "", "Contacts").Emails, (Lines{"ann@example.com", "bob@example.org"}));
}

TEST(OpenPart, NameMatchIgnoresCaseAndOneLeadingSlash) {
  Result<ZipArchive> zip = ZipArchive::Open(book("base.xlsx"));
  ASSERT_TRUE(zip);
  Result<PartReader> part = openPart(*zip, "/XL/Workbook.XML");
  ASSERT_TRUE(part) << part.error().message;
  std::string bytes(64, '\0');
  const Result<size_t> n = part->Read(bytes.data(), bytes.size());
  ASSERT_TRUE(n);
  EXPECT_EQ(bytes.substr(0, 9), "<workbook");
  const Result<PartReader> missing = openPart(*zip, "//xl/workbook.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing part /xl/workbook.xml");
}

TEST(ParseXLSXFile, DamageAfterSomeRowsKeepsThoseRows) {
  // The sheet breaks in row 6 and the shared strings after entry 7: Bob's address (entry 10) is lost.
  const Preview p = mustRead("damaged_tail.xlsx", "", "Contacts");
  EXPECT_EQ(p.Columns, kContactColumns);
  EXPECT_EQ(p.Emails, Lines{"ann@example.com"});

  Result<ZipArchive> zip = ZipArchive::Open(book("damaged_tail.xlsx"));
  ASSERT_TRUE(zip);
  EXPECT_EQ(xlsxShared(*zip).value().size(), 8u);
  const SheetGrid grid = readSheetGrid(*zip, "xl/worksheets/sheet2.xml", SharedStrings{});
  EXPECT_EQ(grid.Rows.size(), 5u);
  ASSERT_TRUE(grid.Err);
  EXPECT_EQ(grid.Err->message.rfind("xml: ", 0), 0u) << grid.Err->message;
}

TEST(ParseXLSXFile, FailuresAreReported) {
  EXPECT_EQ(errorOf("missing_workbook.xlsx", ""), "missing part xl/workbook.xml");
  EXPECT_EQ(errorOf("missing_sheet.xlsx", ""), "missing part xl/worksheets/sheet9.xml");
  EXPECT_EQ(mustRead("missing_sheet.xlsx", "", "Contacts").Emails.size(), 2u);  // the others still read
  EXPECT_EQ(errorOf("oversized.xlsx", "Only header"), "xlsx part too large: xl/sharedStrings.xml");
  EXPECT_EQ(errorOf("damaged_head.xlsx", "").rfind("xml: xl/worksheets/sheet1.xml: ", 0), 0u)
      << errorOf("damaged_head.xlsx", "");
  // A broken Deflate stream is a read error before any row, while the other sheets still read.
  EXPECT_EQ(errorOf("corrupt.xlsx", "Contacts"), "zip: damaged part xl/worksheets/sheet2.xml");
  EXPECT_EQ(mustRead("corrupt.xlsx", "", "Refs").Emails.size(), 3u);
  // Shared strings past the size limit are a read error that names the part, not a sheet without texts.
  EXPECT_EQ(errorOf("oversized.xlsx", "Contacts"), "xlsx part too large: xl/sharedStrings.xml");
  // An entry shorter or longer than its header records is a read error even after rows were read.
  EXPECT_EQ(errorOf("false_size.xlsx", "Contacts"),
            "zip: part xl/worksheets/sheet2.xml is not the size its header records");
  EXPECT_EQ(errorOf("false_size.xlsx", "Refs"), "zip: checksum error in xl/worksheets/sheet5.xml");
  EXPECT_EQ(mustRead("false_size.xlsx", "", "Kunden \xC3\xBC").Emails,
            mustRead("base.xlsx", "", "Kunden \xC3\xBC").Emails);
}

TEST(ParseXLSXFile, FilesThatAreNoWorkbook) {
  testing::ScratchDir dir;
  const Result<Preview> text = ParseXLSXFile(dir.write("list.xlsx", "email\na@x.com\n"), "", "");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "zip: not a valid zip file");
  const Result<Preview> empty = ParseXLSXFile(dir.write("empty.xlsx", ""), "", "");
  ASSERT_FALSE(empty);
  const std::string missing = dir.path() + "/absent.xlsx";
  const Result<Preview> absent = ParseXLSXFile(missing, "", "");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message.rfind("open " + missing + ": ", 0), 0u) << absent.error().message;
}

TEST(PreviewFile, WorkbooksByExtensionAlsoUnderNonAsciiNames) {
  testing::ScratchDir dir;
  for (const std::string_view name : {"Kunden \xC3\xBC\xE2\x82\xAC.xlsx", "macro.XLSM"}) {
    const std::string path = dir.copy(book("base.xlsx"), name);
    const Result<Preview> p = PreviewFile(path, "", "Contacts");
    ASSERT_TRUE(p) << name << ": " << p.error().message;
    EXPECT_EQ(p->Kind, "xlsx");
    EXPECT_EQ(p->Total, 2u);
    EXPECT_EQ(p->Sheets, kSheets);
  }
}

}  // namespace
}  // namespace mx
