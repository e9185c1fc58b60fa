#pragma once
// The workbook reader: one worksheet of an .xlsx / .xlsm package read straight from its ZIP archive into a
// Preview, with its header row and address columns chosen from its first rows (table_layout.h). The sheet
// streams by (xlsx_sheet.h); only the first rows while the layout is undecided and the taken texts are
// kept, beside the shared-string table.
//
// Thread-safety: no state between calls.

#include <string>

#include "mx/error.h"
#include "mx/input/parse.h"
#include "mx/input/xlsx_sheet.h"

namespace mx {

// Reads the workbook at path (UTF-8): the chosen sheet (the first when none is named; a name no sheet has
// gives the sheet list alone), its header and columns as table_layout.h chooses them, each cell cut into
// entries by AppendCellEntries.
Result<Preview> ParseXLSXFile(const std::string& path, const ListChoice& choice);
// The same with at most one chosen column; column and sheet may be empty (then guessed / the first sheet).
Result<Preview> ParseXLSXFile(const std::string& path, const std::string& column, const std::string& sheet);

// The entries of one data row of a sheet read as p says (see Preview), in the order ParseXLSXFile takes them.
std::vector<std::string> SheetRowEntries(const Preview& p, const SparseRow& row);

}  // namespace mx
