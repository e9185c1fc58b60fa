#pragma once
// The Excel workbook of an export: a minimal SpreadsheetML package (inline strings, plain numbers, one
// default style, a chart where a sheet asks for one) written as a Deflate ZIP archive. Sheets are streamed row by row
// into 512 KiB chunks that are compressed on up to 4 threads of the call's own (ChunkDeflater); no sheet is ever held
// in memory.
//
// Free functions without state; any thread, several calls at once. Row callbacks run on the calling
// thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/export/buffered_writer.h"
#include "mx/export/xlsx_chart.h"

namespace mx {

// One cell. The text is a view: it must stay valid until the emit call that takes the cell returns.
// style 0 is the default look; k shows the cell in the k-th number format of the workbook's look. col
// places the cell in that column (from 1) of a sparse row; 0 puts it in the column after the previous
// cell of the list. REQUIRES: the columns of a row grow from cell to cell.
struct xcell {
  std::string_view s;
  double n = 0;
  bool isNum = false;
  uint32_t style = 0;
  uint32_t col = 0;
};

inline xcell textCell(std::string_view s) {
  return xcell{s, 0, false};
}
inline xcell numberCell(double n) {
  return xcell{{}, n, true};
}

using RowEmit = std::function<void(std::span<const xcell>)>;

struct sheetSrc {
  std::string name;
  // Calls emit once per row, in order (the first call is row 1).
  std::function<void(const RowEmit& emit)> rows;
  // Set for sheets that may pass 4 GiB unpacked: their entry gets ZIP64 size fields.
  bool large = false;
  // Drawn on the sheet when set.
  std::optional<BarChart> chart = std::nullopt;
};

// A number format as a workbook's styles name it: a built-in one by its id alone (below 164: 14 is a
// date, 10 a percentage), or a custom one by its id and its code ("dd.mm.yyyy").
struct NumberFormat {
  uint32_t Id = 0;
  std::string Code;  // empty for a built-in format
  bool operator==(const NumberFormat&) const = default;
};
inline constexpr uint32_t kFirstCustomFormatID = 164;

// How a workbook shows its numbers beyond the default: the number formats cells refer to (xcell::style
// k is Formats[k - 1]), and whether date serials count from 1904, as older Mac workbooks do.
struct WorkbookLook {
  std::vector<NumberFormat> Formats;
  bool Date1904 = false;
};

// Writes the whole ZIP package of the sheets into out; the first error met. A cell's style must be at
// most the number of look's formats.
// REQUIRES: out writes to a file opened in Truncate mode (entry headers are patched in place).
Result<void> writeXLSX(BufferedWriter& out, std::span<const sheetSrc> sheets, const WorkbookLook& look = {});

// The text escaped for XML content and attributes: & < > " as entities; characters XML cannot hold
// dropped; invalid UTF-8 as U+FFFD.
std::string xmlEsc(std::string_view text);
void appendXMLEsc(std::string& out, std::string_view text);

// The most a spreadsheet cell holds, in UTF-16 units; a longer text makes spreadsheets refuse or repair
// the file.
inline constexpr size_t kMaxCellUnits = 32767;
inline constexpr std::string_view kCellCutMark = "\xE2\x80\xA6";  // U+2026, one unit

// The text as a cell holds it: unchanged when it fits, else cut at a character boundary and ended with
// kCellCutMark so that the cut shows, kMaxCellUnits units in all. The result views s, or cut when filled.
std::string_view fitCell(std::string_view s, std::string& cut);

// Column letters of a 1-based column number: 1 A, 26 Z, 27 AA, 703 AAA.
std::string colName(int col);

}  // namespace mx
