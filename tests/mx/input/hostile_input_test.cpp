// List files built to hurt, generated here: a workbook of a million shared strings, cells and lines of
// tens of megabytes. Each reads within its stated bound (the shared-string table, one row or one line)
// and gives the right entries.

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include "mx/input/preview.h"
#include "mx/input/xlsx_workbook.h"
#include "mx/input/xlsxread.h"
#include "support/test_files.h"

namespace mx {
namespace {

using Lines = std::vector<std::string>;

// The sheet has no r:id and the archive gets no relationships part, so the reader has to find
// sheet1.xml without them.
constexpr std::string_view kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="S" sheetId="1"/></sheets></workbook>)";

// The assertions return from this helper only; after a failure the test goes on and stops at its
// own check of the parse result.
void writeWorkbook(const std::string& path, std::string_view shared, std::string_view sheet) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zf);
  const std::pair<const char*, std::string_view> parts[] = {
      {"xl/workbook.xml", kWorkbook}, {"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", sheet}};
  for (const auto& [name, text] : parts) {
    // Compression level 1 keeps packing tens of megabytes quick; the last argument asks for ZIP64
    // size fields.
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, text.data(), static_cast<unsigned>(text.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

TEST(HostileInput, AMillionSharedStringsAndCellsOfTensOfMegabytes) {
  constexpr size_t kStrings = 1'000'000;
  const std::string huge(32u << 20, 'h');
  std::string shared = "<sst><si><t>" + huge + "</t></si>";
  for (size_t i = 1; i < kStrings; ++i) shared += "<si><t>s" + std::to_string(i) + "</t></si>";
  shared += "</sst>";
  // As many characters as an Excel cell can hold, each of three bytes: kept whole.
  std::string longest;
  for (int i = 0; i < 32767; ++i) longest += "\xE2\x82\xAC";
  const std::string sheet =
      R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>email</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>999999</v></c></row>)"
      R"(<row r="3"><c r="A3" t="inlineStr"><is><t>)" +
      huge + "\xC3\xBC@x.test</t></is></c></row>" + R"(<row r="4"><c r="A4" t="s"><v>0</v></c></row>)" +
      R"(<row r="5"><c r="A5" t="inlineStr"><is><t>)" + longest + "</t></is></c></row></sheetData></worksheet>";
  testing::ScratchDir tmp;
  const std::string path = tmp.path("hostile.xlsx");
  writeWorkbook(path, shared, sheet);
  const Result<Preview> p = ParseXLSXFile(path, "", "");
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->Emails.size(), 4u);
  EXPECT_EQ(p->Emails[0], "s999999");
  // A cell past the bound is read up to it only, and never cut inside a character.
  EXPECT_EQ(p->Emails[1], huge.substr(0, kMaxCellBytes));
  EXPECT_EQ(p->Emails[2], huge.substr(0, kMaxCellBytes));  // a shared string alike
  EXPECT_EQ(p->Emails[3], longest);
  std::string cut(kMaxCellBytes - 1, 'a');
  appendCellText(cut, "\xC3\xBC!");
  finishCellText(cut);
  EXPECT_EQ(cut, std::string(kMaxCellBytes - 1, 'a'));
}

TEST(HostileInput, ALineOfTensOfMegabytes) {
  testing::ScratchDir tmp;
  const std::string cell(32u << 20, 'c');
  // The huge cell lies in the name column, before the address on its line; the short line after it
  // shows that reading goes on in step.
  const std::string path = tmp.write("long.csv", "name,email\n" + cell + ",a@x.test\nb,b@x.test\n");
  const Result<Preview> p = PreviewFile(path, "", "");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Emails, (Lines{"a@x.test", "b@x.test"}));
}

}  // namespace
}  // namespace mx
