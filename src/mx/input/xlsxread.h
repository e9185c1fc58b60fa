#pragma once
// The workbook reader: one worksheet of an .xlsx / .xlsm package read straight from its ZIP archive into a
// Preview, with the column that holds the addresses guessed from the header row (or, when no header name
// is recognised, from the first rows). The sheet streams by (xlsx_sheet.h); only the header row, the
// first rows while the column is undecided and the taken texts are kept, beside the shared-string table.
//
// Thread-safety: no state between calls.

#include <string>

#include "mx/error.h"
#include "mx/input/parse.h"
#include "mx/input/xlsx_sheet.h"

namespace mx {

// Reads the workbook at path (UTF-8). column and sheet may be empty (then guessed / the first sheet).
Result<Preview> ParseXLSXFile(const std::string& path, const std::string& column, const std::string& sheet);

// The entries of one data row of a sheet read as p says (see Preview), in the order ParseXLSXFile takes them.
std::vector<std::string> SheetRowEntries(const Preview& p, const SparseRow& row);

}  // namespace mx
