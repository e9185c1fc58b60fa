#include "mx/input/preview.h"

#include <utility>

#include "mx/input/xlsxread.h"
#include "platform/fs.h"

namespace mx {

Result<Preview> PreviewFile(const std::string& path, const std::string& column, const std::string& sheet) {
  ListChoice choice;
  if (!column.empty()) choice.Columns = {column};
  choice.Sheet = sheet;
  return PreviewFile(path, choice);
}

Result<Preview> PreviewFile(const std::string& path, const ListChoice& choice) {
  const std::string ext = SniffExt(path);
  if (ext == ".xls") return fail("legacy .xls is not supported");
  if (ext == ".xlsx" || ext == ".xlsm") {
    Result<Preview> p = ParseXLSXFile(path, choice);
    if (!p) return p;
    p->Kind = "xlsx";
    p->Total = p->Emails.size();
    return p;
  }
  Result<std::string> bytes = platform::readWholeFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string text = decodeText(std::move(*bytes));
  if (ext == ".csv") return ParseCSV(text, 0, choice);
  // Excel's "Unicode Text" and cells pasted out of a spreadsheet are tables in a text file.
  if (ext == ".tsv" || looksTabSeparated(text)) return ParseCSV(text, '\t', choice);
  return singleColumn("txt", ParseTxt(text));
}

}  // namespace mx
