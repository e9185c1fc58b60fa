#pragma once
// One worksheet streamed row by row through the XML tokenizer: each row as the sparse list of the cells
// it names, texts resolved (shared strings, inline strings, booleans). Only cell texts are read (no
// styles, number formats, dates or formulas). Memory is bounded by one row, each cell's text by
// kMaxCellBytes.
//
// Thread-safety: no state between calls; a walk runs on the calling thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/input/xlsx_workbook.h"
#include "mx/input/zip_part.h"

namespace mx {

inline constexpr size_t kMaxXLSXColumns = 16384;  // columns A to XFD

// One cell of a row as the sheet names it: its column (from 0) and text. Filled tells whether the cell
// has a text, also when a column filter left the text out. Style is the cell's style index ("s"; 0 the
// default), Number whether the sheet stores it as a number (no type, or "n"), its text the value as
// written: what a copy of the sheet needs to show it as the sheet does.
struct SheetCell {
  size_t Col;
  std::string Text;
  bool Filled;
  uint32_t Style = 0;
  bool Number = false;
};

// The cells a row mentions, in sheet order, each column at most once (a later cell replaced an earlier).
using SparseRow = std::vector<SheetCell>;
// A row and its number as the sheet gives it ("r", else one more than the row before; from 1).
using RowSink = std::function<void(const SparseRow& row, size_t number)>;
// Which columns' texts a row walk keeps; an empty filter keeps all.
using ColumnFilter = std::function<bool(size_t col)>;

// Streams the worksheet row by row: onRow sees every completed row, empty ones included, in the order of
// the sheet (valid during the call). keep, asked
// per cell, may leave texts out that nobody reads. Returns the error that stopped the walk, if any; the
// rows handed over before it count.
std::optional<Error> forEachSheetRow(ZipArchive& zip, std::string_view part, const SharedStrings& shared,
                                     const RowSink& onRow, const ColumnFilter& keep = {});

// A row as dense texts up to its last named column; unnamed cells are empty.
std::vector<std::string> denseRow(const SparseRow& row);

struct SheetGrid {
  std::vector<std::vector<std::string>> Rows;  // dense rows; unmentioned cells are empty
  std::optional<Error> Err;                    // set when reading stopped early
};

// The whole worksheet as a dense grid, with the error that stopped reading early, if any. Memory grows
// with rows times the widest column used; ParseXLSXFile streams with forEachSheetRow instead.
SheetGrid readSheetGrid(ZipArchive& zip, std::string_view part, const SharedStrings& shared);

}  // namespace mx
