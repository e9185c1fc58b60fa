#include "mx/input/xlsxread.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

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

void takeTrimmed(std::vector<std::string>& out, const SheetCell* cell) {
  if (!cell) return;
  const std::string_view v = jsTrim(cell->Text);
  if (!v.empty()) out.emplace_back(v);
}

// The positions of the row's entries: column A without a header, else the chosen column.
void takeRow(std::vector<std::string>& out, const std::vector<size_t>& positions, const SparseRow& row) {
  for (const size_t pos : positions) takeTrimmed(out, cellAt(row, pos));
}

// Header cells as column names: an empty cell is "__EMPTY", a repeated name gets "_1", "_2", ...
std::vector<std::string> columnNames(std::vector<std::string> header) {
  std::unordered_map<std::string, size_t> seen;
  for (std::string& name : header) {
    if (name.empty()) name = "__EMPTY";
    const size_t n = seen[name]++;
    if (n > 0) name += "_" + std::to_string(n);
  }
  return header;
}

// Builds the preview while the sheet streams by, so that only the header row and the taken cells are
// kept, never the grid. A header without a recognised name keeps the first rows whole until they have
// shown which column holds the addresses.
class PreviewBuilder {
 public:
  explicit PreviewBuilder(const std::string& column) : column_(column) {}

  // Once the column is known, only its texts are read; the others need only be seen.
  bool Wants(size_t col) const { return !haveHeader_ || vote_ || col == (headerHasAddress_ ? 0 : pos_); }

  void OnRow(const SparseRow& row, size_t number) {
    const size_t index = rowsRead++;
    if (row.empty()) return;
    if (!haveHeader_) {
      headerIndex_ = index;
      headerNumber_ = number;
      onHeader(row);
      return;
    }
    if (vote_) {
      for (const SheetCell& c : row) vote_->Add(c.Col, c.Text);
      sample_.push_back(row);
      if (sample_.size() == AddressColumnVote::kRows) chooseByVote();
      return;
    }
    onData(row);
  }

  void Finish(Preview& p) {
    if (vote_) chooseByVote();
    if (!haveHeader_) {
      p.Columns = {"email"};
      p.Guessed = "email";
      return;
    }
    if (headerHasAddress_ || !laterNonEmpty_) {
      // Read from column A. Without a non-empty later cell, only the candidate row can give an entry.
      if (!headerHasAddress_) {
        emails_.clear();
        const std::string_view v = jsTrim(headerFirstCell_);
        if (!v.empty()) emails_.emplace_back(v);
      }
      p.Columns = {"email"};
      p.Guessed = "email";
      p.Headerless = true;
      p.FirstDataRow = headerIndex_;
      p.ColumnPositions = {0};
    } else {
      p.Columns = std::move(names_);
      p.Guessed = std::move(guessed_);
      p.Headerless = false;
      p.HeaderRow = headerIndex_;
      p.HeaderRowNumber = headerNumber_;
      p.FirstDataRow = headerIndex_ + 1;
      p.ColumnPositions = {pos_};
    }
    p.Emails = std::move(emails_);
  }

  size_t rowsRead = 0;

 private:
  void onHeader(const SparseRow& row) {
    haveHeader_ = true;
    headerFirstCell_ = cellAt(row, 0) ? cellAt(row, 0)->Text : std::string();
    for (const SheetCell& c : row) headerHasAddress_ = headerHasAddress_ || looksLikeEmail(c.Text);
    if (headerHasAddress_) {
      takeRow(emails_, {0}, row);
      return;
    }
    names_ = columnNames(denseRow(row));
    if (!column_.empty()) {
      choose(column_);
    } else if (std::optional<std::string> named = recognisedColumn(names_)) {
      choose(*named);
    } else {
      vote_.emplace(names_.size());  // "E-mail Address", "Work Email", ...: decided by the first rows
    }
  }

  // The column of the first name equal to it, else the first column.
  void choose(std::string name) {
    guessed_ = std::move(name);
    const auto it = std::find(names_.begin(), names_.end(), guessed_);
    pos_ = it == names_.end() ? 0 : static_cast<size_t>(it - names_.begin());
  }

  void chooseByVote() {
    const std::optional<size_t> best = vote_->Best();
    vote_.reset();
    if (best) {
      pos_ = *best;
      guessed_ = names_[pos_];
    } else {
      choose(names_.front());
    }
    for (const SparseRow& row : sample_) onData(row);
    sample_.clear();
  }

  void onData(const SparseRow& row) {
    if (!laterNonEmpty_) {
      for (const SheetCell& c : row) laterNonEmpty_ = laterNonEmpty_ || c.Filled;
    }
    takeRow(emails_, {headerHasAddress_ ? 0 : pos_}, row);
  }

  const std::string& column_;
  bool haveHeader_ = false, headerHasAddress_ = false, laterNonEmpty_ = false;
  size_t headerIndex_ = 0, headerNumber_ = 0;  // the candidate header row's walk index and number
  std::string headerFirstCell_;
  std::vector<std::string> names_;
  std::string guessed_;
  size_t pos_ = 0;
  std::optional<AddressColumnVote> vote_;  // set while the first rows decide the column
  std::vector<SparseRow> sample_;          // those rows, read once the column is known
  std::vector<std::string> emails_;
};

}  // namespace

std::vector<std::string> SheetRowEntries(const Preview& p, const SparseRow& row) {
  std::vector<std::string> out;
  takeRow(out, p.ColumnPositions, row);
  return out;
}

Result<Preview> ParseXLSXFile(const std::string& path, const std::string& column, const std::string& sheet) {
  Result<ZipArchive> zip = ZipArchive::Open(path);
  if (!zip) return std::unexpected(zip.error());
  Result<std::vector<SheetRef>> sheets = xlsxSheets(*zip);
  if (!sheets) return std::unexpected(sheets.error());
  Preview p;
  for (const SheetRef& s : *sheets) p.Sheets.push_back(s.Name);
  const SheetRef* chosen = nullptr;
  if (sheet.empty()) {
    if (!sheets->empty()) chosen = &sheets->front();
  } else {
    for (const SheetRef& s : *sheets) {
      if (s.Name == sheet) chosen = &s;
    }
  }
  if (!chosen) return p;

  const Result<SharedStrings> shared = xlsxShared(*zip);
  if (!shared) return std::unexpected(shared.error());
  PreviewBuilder builder(column);
  const std::optional<Error> err = forEachSheetRow(
      *zip, chosen->Path, *shared, [&](const SparseRow& row, size_t number) { builder.OnRow(row, number); },
      [&](size_t col) { return builder.Wants(col); });
  // A sheet whose XML breaks after some rows still gives those rows; a damaged archive entry does not.
  if (err && (builder.rowsRead == 0 || isArchiveDamage(*err))) return std::unexpected(*err);
  p.Sheet = chosen->Name;
  builder.Finish(p);
  p.Total = p.Emails.size();
  return p;
}

}  // namespace mx
