#pragma once
// The result workbook of an export: sheets "Results", "Summary" and "Classifications", replaced whole.

#include <span>
#include <string_view>

#include "mx/error.h"
#include "mx/export/export.h"
#include "mx/export/row.h"

namespace mx {

// The workbook of the rows and the summary at path: sheets "Results", "Summary", "Classifications". A sheet
// holds at most 1,048,576 rows, so results past that continue on "Results 2", "Results 3", ... (each with
// the header row), which stand right after "Results".
Result<void> ExportXLSX(std::span<const Row> rows, std::string_view path, const Summary& summary);

}  // namespace mx
