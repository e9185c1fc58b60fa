#include "mx/input/xlsxread.h"

#include <algorithm>
#include <utility>

#include "mx/input/table_layout.h"
#include "mx/input/xlsx_sheet.h"
#include "mx/input/xlsx_workbook.h"
#include "mx/input/zip_part.h"
#include "mx/text/jsstr.h"

namespace mx {

namespace {

const SheetCell* cellAt(const SparseRow& row, size_t col) {
  for (const SheetCell& c : row) {
    if (c.Col == col) return &c;
  }
  return nullptr;
}

void appendRowEntries(std::vector<std::string>& out, const Preview& p, const SparseRow& row) {
  for (const size_t pos : p.ColumnPositions) {
    if (const SheetCell* cell = cellAt(row, pos)) AppendCellEntries(out, cell->Text);
  }
}

// Builds the preview while the sheet streams by: the first rows are kept until they decide the layout
// (table_layout.h), then only the texts of the columns read are kept, never the grid.
class PreviewBuilder {
 public:
  explicit PreviewBuilder(const ListChoice& choice) : chooser_(TableFormat::kSheet, choice) {}

  // Once the layout is known, only the columns read need their texts.
  bool Wants(size_t col) const {
    return !decided_ ||
           std::find(p_.ColumnPositions.begin(), p_.ColumnPositions.end(), col) != p_.ColumnPositions.end();
  }

  void OnRow(const SparseRow& row, size_t number) {
    const size_t index = rowsRead++;
    if (decided_) {
      take(index, row);
      return;
    }
    // A row without text (a styled empty one) gives no entry and no header.
    if (std::none_of(row.begin(), row.end(), [](const SheetCell& c) { return !jsTrim(c.Text).empty(); })) return;
    cells_.clear();
    for (const SheetCell& c : row) cells_.push_back(CellText{c.Col, c.Text});
    held_.emplace_back(index, row);
    if (chooser_.Add(index, number, cells_)) decide();
  }

  // The preview of the rows seen.
  Preview Finish() {
    if (!decided_ && held_.empty()) {
      p_.Columns = {"email"};
      p_.Guessed = "email";
    } else if (!decided_) {
      decide();
    }
    return std::move(p_);
  }

  size_t rowsRead = 0;

 private:
  void decide() {
    decided_ = true;
    chooser_.Decide(p_);
    for (const auto& [index, row] : held_) take(index, row);
    held_.clear();
  }

  void take(size_t index, const SparseRow& row) {
    if (index >= p_.FirstDataRow && p_.HeaderRow != index) appendRowEntries(p_.Emails, p_, row);
  }

  LayoutChooser chooser_;
  bool decided_ = false;
  std::vector<std::pair<size_t, SparseRow>> held_;  // the rows that decide the layout, read once it is known
  std::vector<CellText> cells_;
  Preview p_;
};

}  // namespace

std::vector<std::string> SheetRowEntries(const Preview& p, const SparseRow& row) {
  std::vector<std::string> out;
  appendRowEntries(out, p, row);
  return out;
}

Result<Preview> ParseXLSXFile(const std::string& path, const std::string& column, const std::string& sheet) {
  ListChoice choice;
  if (!column.empty()) choice.Columns = {column};
  choice.Sheet = sheet;
  return ParseXLSXFile(path, choice);
}

Result<Preview> ParseXLSXFile(const std::string& path, const ListChoice& choice) {
  Result<ZipArchive> zip = ZipArchive::Open(path);
  if (!zip) return std::unexpected(zip.error());
  Result<std::vector<SheetRef>> sheets = xlsxSheets(*zip);
  if (!sheets) return std::unexpected(sheets.error());
  std::vector<std::string> names;
  for (const SheetRef& s : *sheets) names.push_back(s.Name);
  const SheetRef* chosen = nullptr;
  if (choice.Sheet.empty()) {
    if (!sheets->empty()) chosen = &sheets->front();
  } else {
    for (const SheetRef& s : *sheets) {
      if (s.Name == choice.Sheet) chosen = &s;
    }
  }
  if (!chosen) {
    Preview p;
    p.Sheets = std::move(names);
    return p;
  }

  const Result<SharedStrings> shared = xlsxShared(*zip);
  if (!shared) return std::unexpected(shared.error());
  PreviewBuilder builder(choice);
  const std::optional<Error> err = forEachSheetRow(
      *zip, chosen->Path, *shared, [&](const SparseRow& row, size_t number) { builder.OnRow(row, number); },
      [&](size_t col) { return builder.Wants(col); });
  // A sheet whose XML breaks after some rows still gives those rows; a damaged archive entry does not.
  if (err && (builder.rowsRead == 0 || isArchiveDamage(*err))) return std::unexpected(*err);
  Preview p = builder.Finish();
  p.Sheets = std::move(names);
  p.Sheet = chosen->Name;
  p.Total = p.Emails.size();
  return p;
}

}  // namespace mx
