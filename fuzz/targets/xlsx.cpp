// The workbook reader: entries trimmed and non-empty, and a walk of the sheet's rows with the preview's
// layout finds the same entries. An input whose first byte is even is a whole file (the ZIP layer);
// otherwise the rest is cut at 0xFF bytes (which UTF-8 never holds) into the workbook, shared-strings and
// first-sheet parts of a well-formed archive, so that the XML readers get the fuzzer's full attention.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "fuzz.h"
#include "mx/input/xlsx_workbook.h"
#include "mx/input/xlsxread.h"
#include "mx/text/jsstr.h"
#include "platform/process.h"

namespace {

// As an annotated copy walks the sheet again: the data rows' entries, in order, are the preview's.
void checkWalk(const std::string& path, const mx::Preview& p) {
  auto zip = mx::ZipArchive::Open(path);
  FUZZ_CHECK(zip.has_value());
  const auto sheets = mx::xlsxSheets(*zip);
  FUZZ_CHECK(sheets && !sheets->empty());
  const auto shared = mx::xlsxShared(*zip);
  FUZZ_CHECK(shared.has_value());
  size_t row = 0, at = 0;
  mx::forEachSheetRow(*zip, sheets->front().Path, *shared, [&](const mx::SparseRow& cells, size_t) {
    if (row >= p.FirstDataRow && p.HeaderRow != row) {
      for (const std::string& e : mx::SheetRowEntries(p, cells))
        FUZZ_CHECK(at < p.Emails.size() && p.Emails[at++] == e);
    }
    ++row;
  });
  FUZZ_CHECK(at == p.Emails.size());
}

bool writePackage(const std::string& path, std::string_view parts) {
  constexpr const char* kNames[] = {"xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"};
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const char* name : kNames) {
    const size_t cut = std::min(parts.find('\xFF'), parts.size());
    const std::string_view part = parts.substr(0, cut);
    parts.remove_prefix(std::min(cut + 1, parts.size()));
    ok = ok && zipOpenNewFileInZip64(zf, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0) == ZIP_OK &&
         zipWriteInFileInZip(zf, part.data(), static_cast<unsigned>(part.size())) == ZIP_OK &&
         zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tw-fuzz-xlsx-" + std::to_string(platform::processID()) + ".xlsx"))
          .string();
  const std::string_view rest = fuzz::text(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(rest.data(), static_cast<std::streamsize>(rest.size()));
  } else if (!writePackage(path, rest)) {
    return 0;
  }
  // Guessed, and several columns by name, letter and number with all address columns.
  const mx::ListChoice choices[] = {{}, {{"B", "Email", "3"}, true, ""}};
  for (const mx::ListChoice& choice : choices) {
    if (const auto p = mx::ParseXLSXFile(path, choice)) {
      FUZZ_CHECK(p->Total == p->Emails.size());
      for (const std::string& e : p->Emails) FUZZ_CHECK(!e.empty() && mx::jsTrim(e) == e);
      if (!p->Sheets.empty()) checkWalk(path, *p);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}
