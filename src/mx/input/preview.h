#pragma once
// The file preview: reads a list file with the reader its extension names (text, CSV, TSV or workbook).

#include <string>

#include "mx/error.h"
#include "mx/input/parse.h"

namespace mx {

// Reads a list file by its extension: ".xlsx" and ".xlsm" as workbooks, ".csv" as CSV, ".tsv" as a table
// split at tabs, any other as a text list, unless its lines are tab-separated columns (looksTabSeparated):
// then it is read as a TSV table. The bytes are decoded with decodeText. Fails with "legacy .xls is not
// supported" for ".xls", with the operating system's text when the file cannot be read, and with the
// workbook reader's error for ".xlsx" / ".xlsm". path is UTF-8.
Result<Preview> PreviewFile(const std::string& path, const ListChoice& choice);
// The same with at most one chosen column; column and sheet may be empty (then guessed / the first).
Result<Preview> PreviewFile(const std::string& path, const std::string& column, const std::string& sheet);

}  // namespace mx
