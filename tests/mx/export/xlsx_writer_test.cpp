/*
 * Checks the XLSX export from the outside: the workbook tests write a file into a ScratchDir,
 * unpack it again with minizip and compare the XML of its parts with expected text. The helpers
 * for column letters, escaping and cell length are tested directly. A sheet is given as a
 * sheetSrc, a name plus a callback that hands its rows one by one to RowEmit. Parts are looked up
 * by their index in the archive, so the stored order matters: five fixed parts at 0 to 4, then the
 * sheets from 5 on. The file has to be complete on disk before it is unpacked.
 */
#include "mx/export/xlsx_writer.h"
#include "mx/export/results_workbook.h"

#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <utility>
#include <vector>

#include "support/test_files.h"

namespace mx {
namespace {

using testing::readFile;
using testing::ScratchDir;

// Entries of a ZIP archive in stored order, with their unpacked content.
std::vector<std::pair<std::string, std::string>> unzipAll(const std::string& path) {
  // An archive that can't be opened gives an empty list and no failure here, so callers assert the
  // number of entries before they index into the result.
  std::vector<std::pair<std::string, std::string>> out;
  unzFile zf = unzOpen64(path.c_str());
  if (!zf) return out;
  // The end of the list and a read error both end the loop; a damaged directory therefore shows up
  // as too few entries.
  for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
    char name[512];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    EXPECT_EQ(info.compression_method, 8) << name;  // Deflate
    // Sized from the archive's directory, so that one read call can take the whole entry.
    std::string content(info.uncompressed_size, '\0');
    unzOpenCurrentFile(zf);
    // Returns the number of bytes unpacked, or a negative code on error; either way a short or
    // failed read differs from the expected size.
    int got = unzReadCurrentFile(zf, content.data(), static_cast<unsigned>(content.size()));
    EXPECT_EQ(got, static_cast<int>(content.size())) << name;
    // minizip compares the CRC only if the entry was read to its end, so this check depends on the
    // full read above.
    EXPECT_EQ(unzCloseCurrentFile(zf), UNZ_OK) << name;  // the CRC matched
    out.emplace_back(name, std::move(content));
  }
  unzClose(zf);
  return out;
}

// Each expected part starts with this line, including its line feed; the XML after it has no line
// breaks. It is wrapped in std::string where literals are appended to it.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Columns count from 1 and the letters have no zero digit, so the cases sit where a letter rolls
// over: 26 is Z, 27 = 1 * 26 + 1 is AA, 702 = 26 * 26 + 26 is ZZ and 703 needs a third letter.
TEST(Xlsx, ColumnLetters) {
  const std::pair<int, std::string_view> cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"},  {28, "AB"},
                                                    {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& [n, letters] : cases) EXPECT_EQ(colName(n), letters) << n;
}

// The double quote is escaped because sheet names and format codes land in double-quoted
// attributes; the apostrophe can stay. Control characters other than tab, LF and CR are dropped,
// as are U+FFFE and U+FFFF, which XML 1.0 forbids. Each invalid byte turns into one U+FFFD, while
// a U+FFFD already in the text passes unchanged.
TEST(Xlsx, XmlEscaping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {"ctl\x01\x1f.", "ctl."},
      {"bad\xff\xfe.", "bad\xEF\xBF\xBD\xEF\xBF\xBD."},
      {"nonchar\xEF\xBF\xBE\xEF\xBF\xBF.", "nonchar."},
      {"ok \xEF\xBF\xBD \xF0\x9F\x98\x80 \xC3\xA4", "ok \xEF\xBF\xBD \xF0\x9F\x98\x80 \xC3\xA4"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xmlEsc(in), out) << in;
}

// Compares whole parts, not fragments, so a changed attribute order or an extra element fails here
// even if a spreadsheet program would accept it.
TEST(Xlsx, PackagePartsInOrderWithTheirExactText) {
  ScratchDir tmp;
  const std::string path = tmp.path("book.xlsx");
  // Three shapes of sheet: rows with gaps, a callback that emits nothing, and no callback at all.
  // The first name needs escaping in workbook.xml.
  std::vector<sheetSrc> sheets = {
      {"R&D <1>",
       [](const RowEmit& emit) {
         // The empty text writes no cell but still uses up its column, which is why 12.5 is
         // expected in C1 and not in B1.
         const xcell r1[] = {textCell("a"), textCell(""), numberCell(12.5), textCell("x<y")};
         emit(r1);
         // A row without cells still gets a row element and a number, so the next row is 3.
         emit({});
         // 26 empty cells and a number at index 26, that is column 27: the only cell of the row is
         // AA3.
         std::vector<xcell> wide(27, textCell(""));
         wide[26] = numberCell(100);
         emit(wide);
       }},
      {"Two", [](const RowEmit&) {}},
      {"Three", {}},
  };
  auto file = platform::File::open(path, platform::File::Mode::Truncate);
  ASSERT_TRUE(file) << file.error().message;
  BufferedWriter w(*file, 64 * 1024);
  ASSERT_TRUE(writeXLSX(w, sheets));
  // The buffered bytes have to reach the file before it is closed and unpacked; without the flush
  // the tail of the archive could be missing.
  ASSERT_TRUE(w.flush());
  ASSERT_TRUE(file->close());

  auto entries = unzipAll(path);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml",
                                             "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}));
  // Stops the test here if parts are missing, since the checks below index up to entry 7.
  ASSERT_EQ(entries.size(), 8u);
  // Everything up to the styles override is the same for any number of sheets; the sheet overrides
  // follow in their own order.
  const std::string ct = std::string(kDecl) +
                         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                         "<Default Extension=\"rels\" "
                         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Override PartName=\"/xl/workbook.xml\" "
                         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                         "<Override PartName=\"/xl/styles.xml\" "
                         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  std::string sheetTypes;
  // Sheet parts count from 1, and the sheet without a callback needs its override too.
  for (int i = 1; i <= 3; ++i)
    sheetTypes += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                  ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  EXPECT_EQ(entries[0].second, ct + sheetTypes + "</Types>");
  EXPECT_EQ(entries[1].second,
            std::string(kDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"xl/workbook.xml\"/></Relationships>");
  // The r:id of each sheet must match the Id of its relationship in entry 3, as that is how a
  // reader finds the sheet's part.
  EXPECT_EQ(entries[2].second,
            std::string(kDecl) +
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                "<sheet name=\"R&amp;D &lt;1&gt;\" sheetId=\"1\" r:id=\"rId1\"/>"
                "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Three\" sheetId=\"3\" r:id=\"rId3\"/>"
                "</sheets></workbook>");
  const std::string ws = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
  // The sheets take rId1 to rId3 and the styles part takes the next free id, here rId4, so its id
  // moves with the number of sheets.
  EXPECT_EQ(entries[3].second,
            std::string(kDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" +
                ws +
                "\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" +
                ws +
                "\" Target=\"worksheets/sheet2.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"" +
                ws +
                "\" Target=\"worksheets/sheet3.xml\"/>"
                "<Relationship Id=\"rId4\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                "Target=\"styles.xml\"/></Relationships>");
  // The styles of a workbook without a look: one cell format, index 0, which applies to cells
  // without an s attribute. The two fills, none and gray125, are the ones Excel expects in the
  // first two places.
  EXPECT_EQ(entries[4].second,
            std::string(kDecl) +
                "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
                "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
                "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
                "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs></styleSheet>");
  const std::string open =
      std::string(kDecl) + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // Shows the gaps made above: no B1, an empty row 2 and AA3 alone in row 3. Number cells carry no
  // t attribute, and their values have no trailing zeros.
  EXPECT_EQ(entries[5].second, open +
                                   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a</t></is>"
                                   "</c><c r=\"C1\"><v>12.5</v></c><c r=\"D1\" t=\"inlineStr\"><is><t "
                                   "xml:space=\"preserve\">x&lt;y</t></is></c></row><row r=\"2\"></row>"
                                   "<row r=\"3\"><c r=\"AA3\"><v>100</v></c></row></sheetData></worksheet>");
  // A callback that emits nothing and a missing callback give the same valid, empty sheet.
  EXPECT_EQ(entries[6].second, open + "</sheetData></worksheet>");
  EXPECT_EQ(entries[7].second, open + "</sheetData></worksheet>");
}

TEST(Xlsx, NumberFormatsSparseColumnsAndTheDateSystem) {
  ScratchDir tmp;
  const std::string path = tmp.path("look.xlsx");
  // Two number formats and the 1904 date system. Format 14 is built in and comes without a code;
  // 164 is the first id free for custom formats, and its code holds characters that need escaping.
  WorkbookLook look{{{14, ""}, {164, "0.0\"&\""}}, true};
  std::vector<sheetSrc> sheets = {{"S", [](const RowEmit& emit) {
                                     xcell date = numberCell(29221), ratio = numberCell(0.5), tail = textCell("t");
                                     // Styles count from 1 into the list of formats, because index
                                     // 0 is the default: 1 selects format 14 and 2 selects format
                                     // 164.
                                     date.style = 1;
                                     ratio.style = 2;
                                     // A cell with its own col jumps there, and the next cell
                                     // without one goes on from it: the date follows "a" into B1,
                                     // ratio goes to E1 and "b" to F1. 16384 is XFD, the last
                                     // column of an Excel sheet.
                                     ratio.col = 5;
                                     tail.col = 16384;
                                     const xcell cells[] = {textCell("a"), date, ratio, textCell("b"), tail};
                                     emit(cells);
                                   }}};
  ASSERT_TRUE(writeAtomic(path, [&](BufferedWriter& w) { return writeXLSX(w, sheets, look); }));
  const auto entries = unzipAll(path);
  // The five fixed parts and one sheet.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_NE(entries[2].second.find("<workbookPr date1904=\"1\"/><sheets>"), std::string::npos) << entries[2].second;
  // Only format 164 is declared, as readers know 14 already, hence a count of 1. The numFmts
  // element has to stand before fonts, since the schema fixes the order.
  EXPECT_NE(entries[4].second.find("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                   "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0&quot;&amp;&quot;\"/>"
                                   "</numFmts><fonts "),
            std::string::npos)
      << entries[4].second;
  // Three cell formats: the default and one for each entry of the look, in the order in which cell
  // styles refer to them.
  EXPECT_TRUE(entries[4].second.ends_with(
      "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs></styleSheet>"))
      << entries[4].second;
  // The date's number goes out unchanged; the 1904 setting is stated in workbook.xml alone and
  // shifts no value.
  EXPECT_NE(entries[5].second.find("<c r=\"B1\" s=\"1\"><v>29221</v></c><c r=\"E1\" s=\"2\"><v>0.5</v></c>"
                                   "<c r=\"F1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">b</t></is></c>"
                                   "<c r=\"XFD1\" t=\"inlineStr\">"),
            std::string::npos)
      << entries[5].second;
}

TEST(Xlsx, ExportOfZeroRowsHasOnlyHeaderRowsAndPercentIsRounded) {
  ScratchDir tmp;
  const std::string path = tmp.path("e.xlsx");
  Summary s;
  s.Total = 3;
  // A third of 100 has endless decimals and must come out as 33.33, while 100 must not grow any.
  s.Providers = {{"A", 1, 100.0 / 3.0}, {"B", 2, 100}};
  ASSERT_TRUE(ExportXLSX({}, path, s));
  auto entries = unzipAll(path);
  // The Summary sheet's chart adds its drawing, chart and their relationships after the sheets.
  ASSERT_EQ(entries.size(), 12u);
  // The chart sits on the second sheet, entry 6, so the relationships part bears the name of
  // sheet2. Its rId1 is local to that part and doesn't clash with the rId1 of the workbook.
  EXPECT_EQ(entries[8].first, "xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_EQ(entries[9].first, "xl/drawings/drawing1.xml");
  EXPECT_EQ(entries[10].first, "xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_EQ(entries[11].first, "xl/charts/chart1.xml");
  EXPECT_NE(entries[0].second.find("/xl/charts/chart1.xml"), std::string::npos);
  EXPECT_TRUE(entries[6].second.ends_with("</sheetData><drawing r:id=\"rId1\"/></worksheet>"));
  // The sheet data closes straight after row 1, which proves that no data row was written.
  // Comparing only the end leaves open what stands before the sheet data.
  EXPECT_TRUE(
      entries[5].second.ends_with("<sheetData><row r=\"1\">"
                                  "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Email</t></is></c>"
                                  "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Domain</t></is></c>"
                                  "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Primary_MX</t>"
                                  "</is></c><c r=\"D1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                  "All_Resolved_MX</t></is></c><c r=\"E1\" t=\"inlineStr\"><is><t "
                                  "xml:space=\"preserve\">Detected_Provider</t></is></c><c r=\"F1\" "
                                  "t=\"inlineStr\"><is><t xml:space=\"preserve\">Classification</t></is></c>"
                                  "<c r=\"G1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Category</t>"
                                  "</is></c></row></sheetData></worksheet>"));
  // Row 1 holds the headings, so the first provider is in row 2. The next check also shows that
  // the table ends with the second provider.
  EXPECT_NE(entries[6].second.find("<c r=\"C2\"><v>33.33</v></c></row><row r=\"3\">"), std::string::npos);
  EXPECT_NE(entries[6].second.find("<c r=\"C3\"><v>100</v></c></row></sheetData>"), std::string::npos);
  EXPECT_TRUE(entries[7].second.ends_with("</t></is></c></row></sheetData></worksheet>"));
}

TEST(Xlsx, TextsLongerThanACellHoldsAreCutVisibly) {
  // Lent to every fitCell call below; each result is compared before the next call gets the same
  // string.
  std::string cut;
  const std::string fits(kMaxCellUnits, 'x');
  EXPECT_EQ(fitCell(fits, cut), fits);
  // 32,767 units of three-byte characters fit too: units count, not bytes.
  std::string wide;
  // The character is two bytes in UTF-8 but one UTF-16 unit, so the text has twice kMaxCellUnits
  // bytes and still fits.
  for (size_t i = 0; i < kMaxCellUnits; ++i) wide += "\xC3\xBC";
  EXPECT_EQ(fitCell(wide, cut).size(), wide.size());
  // One unit too many: the cut keeps kMaxCellUnits - 1 units, which leaves room for the mark.
  EXPECT_EQ(fitCell(fits + "y", cut), std::string(kMaxCellUnits - 1, 'x') + std::string(kCellCutMark));
  // A character of two units is never split.
  const std::string astral = std::string(kMaxCellUnits - 2, 'x') + "\xF0\x9F\x98\x80" + "tail";
  // Keeping kMaxCellUnits - 1 units would end between the two halves of the emoji, so it goes as a
  // whole and the result is one unit shorter than the limit.
  EXPECT_EQ(fitCell(astral, cut), std::string(kMaxCellUnits - 2, 'x') + std::string(kCellCutMark));

  // In a workbook: the cell holds the cut text; the CSV exports are not concerned.
  ScratchDir tmp;
  const std::string path = tmp.path("long.xlsx");
  const std::string mxList(100'000, 'm');
  std::vector<sheetSrc> sheets = {{"S", [&](const RowEmit& emit) {
                                     const xcell cells[] = {textCell(mxList)};
                                     emit(cells);
                                   }}};
  ASSERT_TRUE(writeAtomic(path, [&](BufferedWriter& w) { return writeXLSX(w, sheets); }));
  const auto entries = unzipAll(path);
  ASSERT_EQ(entries.size(), 6u);
  // The closing bracket of the opening tag and the end tag enclose the text, so a match proves the
  // entire cell content and not just a part of it.
  const std::string want = ">" + std::string(kMaxCellUnits - 1, 'm') + std::string(kCellCutMark) + "</t>";
  EXPECT_NE(entries[5].second.find(want), std::string::npos);
}

TEST(Xlsx, LargeSheetStreamsThroughAndAnUnwritableFolderFails) {
  ScratchDir tmp;
  const std::string path = tmp.path("big.xlsx");
  // Enough rows for several compression chunks, each row different; the sheet must read back byte for
  // byte, rows in order. Marked large: the entry carries ZIP64 size fields, which readers must accept.
  constexpr int kRows = 40000;
  // The number makes each row unique, and 0 to 96 letters of padding vary the row length, so chunk
  // borders fall at different places within rows.
  auto text = [](int i) { return "row " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 97), 'z'); };
  std::vector<sheetSrc> sheets = {{"S",
                                   [&](const RowEmit& emit) {
                                     for (int i = 0; i < kRows; ++i) {
                                       // A named string, so that the text outlives the emit call
                                       // that uses it.
                                       const std::string t = text(i);
                                       const xcell cells[] = {textCell(t), numberCell(i)};
                                       emit(cells);
                                     }
                                   },
                                   true}};
  ASSERT_TRUE(writeAtomic(path, [&](BufferedWriter& w) { return writeXLSX(w, sheets); }));
  std::string expected =
      std::string(kDecl) + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // Built without the writer's help; the row number is i + 1 while the second cell holds i itself.
  for (int i = 0; i < kRows; ++i) {
    const std::string r = std::to_string(i + 1);
    expected += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text(i) +
                "</t></is></c><c r=\"B" + r + "\"><v>" + std::to_string(i) + "</v></c></row>";
  }
  expected += "</sheetData></worksheet>";
  // Keeps the test meaningful: with a much smaller kRows the sheet would no longer span several
  // chunks.
  ASSERT_GT(expected.size(), 4u * 1024 * 1024);
  auto entries = unzipAll(path);
  ASSERT_EQ(entries.size(), 6u);
  // A plain comparison, since EXPECT_EQ would print megabytes of XML on a mismatch.
  EXPECT_TRUE(entries[5].second == expected);

  // The folder of the target is a regular file: nothing is written and the error says why.
  testing::writeFile(tmp.path("plain"), "x");
  auto bad = ExportXLSX({}, tmp.path("plain/e.xlsx"), Summary{});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message.empty());
}

}  // namespace
}  // namespace mx
