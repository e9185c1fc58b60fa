#include "mx/export/annotate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "mx/export/export.h"
#include "mx/export/workbook_look.h"
#include "mx/export/xlsx_writer.h"
#include "mx/input/normalize.h"
#include "mx/input/xlsx_sheet.h"
#include "mx/input/xlsxread.h"
#include "mx/rules/classify.h"
#include "mx/text/jsstr.h"
#include "platform/fs.h"

namespace mx {
namespace {

static_assert(kAddedColumns == kResultColumns.size(), "six result columns and the status");

using AddedCells = std::array<std::string, kAddedColumns>;

// A spreadsheet shows at most this many rows; a row number past it is not a place to fill up to.
constexpr size_t kMaxSheetRows = 1'048'576;

AddedCells addedHeader() {
  AddedCells names;
  std::copy(kResultColumns.begin() + 1, kResultColumns.end(), names.begin());
  names.back() = kSortStatusColumn;
  return names;
}

// One entry's results and status.
AddedCells entryCells(std::string_view entry, AnnotateIndex& index) {
  AddedCells cells;
  const std::string address = NormalizeEmail(entry);
  const Class* c = nullptr;
  std::string_view status;
  if (address.empty()) {
    c = InvalidEntryClass().get();
    status = kStatusInvalid;
  } else {
    const AnnotateIndex::Meeting m = index.Meet(address);
    c = m.C;
    status = !c ? kStatusNotSorted : m.Repeated ? kStatusDuplicate : kStatusSorted;
  }
  if (c) {
    const auto row = rowCells(address, *c);
    for (size_t k = 1; k < row.size(); ++k) cells[k - 1] = std::string(row[k]);
  }
  cells.back() = std::string(status);
  return cells;
}

// The added cells of a data row whose address cells gave these entries: one entry's results, or each
// entry's on a line of its own, so that the row stays one row; none without an entry.
AddedCells resultCells(const std::vector<std::string>& entries, AnnotateIndex& index) {
  AddedCells cells;
  for (size_t i = 0; i < entries.size(); ++i) {
    AddedCells one = entryCells(entries[i], index);
    for (size_t k = 0; k < kAddedColumns; ++k) cells[k] += (i > 0 ? "\n" : "") + one[k];
  }
  return cells;
}

std::string freeName(std::string_view dir, const std::string& stem, std::string_view ext) {
  std::string path = platform::joinPath(dir, stem + ".annotated" + std::string(ext));
  for (int n = 2; platform::exists(path); ++n)
    path = platform::joinPath(dir, stem + ".annotated-" + std::to_string(n) + std::string(ext));
  return path;
}

std::string stemOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// ---- CSV and TSV ----

// The text quoted when it holds the separator, a quote or a line break, as the reader reads it back; one
// that a spreadsheet would read as a formula is neutralised as the result files neutralise it.
void appendField(std::string& out, std::string_view field, char sep) {
  const bool formula = needsFormulaGuard(field);
  if (!formula && field.find_first_of(std::string{sep, '"', '\r', '\n'}) == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The records of a text as the reader cuts them, without the empty piece after a final line break.
template <typename OnRecord>
void forEachRecord(std::string_view body, char sep, OnRecord&& onRecord) {
  CSVRecords records(body, sep);
  for (std::string_view record; records.Next(record);) {
    if (record.empty() && record.data() == body.data() + body.size()) break;
    onRecord(record);
  }
}

// The fields of a record as the copy keeps them: at most kMaxCopyColumns.
std::vector<std::string> copiedFields(std::string_view record, char sep, bool& cut) {
  std::vector<std::string> fields = parseCSVLine(record, sep, kMaxCopyColumns + 1);
  cut = fields.size() > kMaxCopyColumns;
  if (cut) fields.resize(kMaxCopyColumns);
  return fields;
}

Result<AnnotatedCopy> annotateCSV(const std::string& path, const Preview& p, AnnotateIndex& index,
                                  std::string_view dir) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string text = decodeText(std::move(*bytes));
  std::string_view body = text;
  if (body.starts_with(kUTF8BOM)) body.remove_prefix(kUTF8BOM.size());
  const char sep = p.Separator != 0 ? p.Separator : ',';

  // The added columns stand after the widest row, so a first pass measures it.
  size_t width = 0;
  bool cut = false;
  forEachRecord(body, sep,
                [&](std::string_view record) { width = std::max(width, copiedFields(record, sep, cut).size()); });

  AnnotatedCopy copy;
  copy.Path = freeName(dir, stemOf(path), sep == '\t' ? ".tsv" : ".csv");
  auto written = writeAtomic(copy.Path, [&](BufferedWriter& w) -> Result<void> {
    w.write(kUTF8BOM);
    std::string line;
    auto put = [&](const std::vector<std::string>& fields, const AddedCells* added) {
      line.clear();
      bool first = true;
      auto cell = [&](std::string_view field) {
        if (!first) line += sep;
        first = false;
        appendField(line, field, sep);
      };
      for (const std::string& f : fields) cell(f);
      if (added)
        for (const std::string& a : *added) cell(a);
      line += "\r\n";
      w.write(line);
    };
    const AddedCells header = addedHeader();
    // A table read without a header gets a row that names the added columns.
    if (!p.HeaderRow) put(std::vector<std::string>(width), &header);
    size_t row = 0;
    forEachRecord(body, sep, [&](std::string_view record) {
      std::vector<std::string> fields = copiedFields(record, sep, cut);
      copy.CutRows += cut ? 1 : 0;
      const bool blank = std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
      if (p.HeaderRow && row == *p.HeaderRow) {
        fields.resize(width);
        put(fields, &header);
      } else if (row >= p.FirstDataRow && !blank) {
        const AddedCells added = resultCells(CSVRowEntries(p, record), index);
        fields.resize(width);
        put(fields, &added);
      } else {
        put(fields, nullptr);  // a blank row, or a title above the header
      }
      ++row;
    });
    return w.status();
  });
  if (!written) return std::unexpected(written.error());
  return copy;
}

// ---- Workbooks ----

// A number cell's value as the sheet writes it; nullopt for any other text.
std::optional<double> numberOf(const SheetCell& c) {
  if (!c.Number || c.Text.empty() || c.Text.size() > 64) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(c.Text.c_str(), &end);
  if (end != c.Text.c_str() + c.Text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool filled(const SparseRow& row) {
  return std::any_of(row.begin(), row.end(), [](const SheetCell& c) { return c.Filled && !c.Text.empty(); });
}

// The widest row's width, up to kMaxCopyColumns, and the error that ended the walk early, if any.
std::optional<Error> measureSheet(ZipArchive& zip, std::string_view part, const SharedStrings& shared, size_t& width,
                                  size_t& rows) {
  return forEachSheetRow(
      zip, part, shared,
      [&](const SparseRow& row, size_t) {
        ++rows;
        for (const SheetCell& c : row)
          if (c.Filled) width = std::max(width, std::min(c.Col + 1, kMaxCopyColumns));
      },
      [](size_t) { return false; });  // the texts are not needed
}

// Streams a sheet's rows into its copy: each cell in its column (up to kMaxCopyColumns) and number format,
// the added cells after the widest row; the rows a sheet leaves out stay empty rows, so that every row
// keeps its number.
class sheetCopier {
 public:
  sheetCopier(const Preview& p, const SourceLook& look, AnnotateIndex& index, size_t width)
      : p_(p), look_(look), index_(index), width_(width) {}

  // The walk of the sheet for the writer; what ended it early is left in Err.
  void Rows(ZipArchive& zip, std::string_view part, const SharedStrings& shared, const RowEmit& emit) {
    if (!p_.HeaderRow) {  // a table read without a header gets a row that names the added columns
      addCells(header_);
      emit(cells_);
      ++emitted_;
    }
    const size_t shift = emitted_;
    Err = forEachSheetRow(zip, part, shared, [&](const SparseRow& r, size_t number) {
      for (const size_t target = number + shift; emitted_ + 1 < target && target <= kMaxSheetRows; ++emitted_) emit({});
      row(r);
      emit(cells_);
      ++emitted_;
      ++walked_;
    });
  }

  int64_t CutRows = 0;
  std::optional<Error> Err;

 private:
  void row(const SparseRow& r) {
    cells_.clear();
    bool cut = false;
    for (const SheetCell& c : r) {
      if (c.Col >= kMaxCopyColumns) {
        cut = true;
        continue;
      }
      const std::optional<double> n = numberOf(c);
      xcell x = n ? numberCell(*n) : textCell(c.Text);
      x.style = look_.styleOf(c.Style);
      x.col = static_cast<uint32_t>(c.Col + 1);
      cells_.push_back(x);
    }
    CutRows += cut ? 1 : 0;
    // Cells stand in the sheet's order, which a hand-made sheet need not keep.
    std::stable_sort(cells_.begin(), cells_.end(), [](const xcell& a, const xcell& b) { return a.col < b.col; });
    if (p_.HeaderRow && walked_ == *p_.HeaderRow) {
      addCells(header_);
    } else if (walked_ >= p_.FirstDataRow && filled(r)) {
      added_ = resultCells(SheetRowEntries(p_, r), index_);
      addCells(added_);
    }
  }

  // The cells view the texts until the row is emitted.
  void addCells(const AddedCells& texts) {
    for (size_t k = 0; k < kAddedColumns; ++k) {
      xcell c = textCell(texts[k]);
      c.col = static_cast<uint32_t>(width_ + k + 1);
      cells_.push_back(c);
    }
  }

  const Preview& p_;
  const SourceLook& look_;
  AnnotateIndex& index_;
  const size_t width_;
  const AddedCells header_ = addedHeader();
  AddedCells added_;
  std::vector<xcell> cells_;
  size_t emitted_ = 0;  // rows of the copy
  size_t walked_ = 0;   // rows of the sheet, as the preview counts them
};

Result<AnnotatedCopy> annotateXLSX(const std::string& path, const Preview& p, AnnotateIndex& index,
                                   std::string_view dir) {
  auto zip = ZipArchive::Open(path);
  if (!zip) return std::unexpected(zip.error());
  auto sheets = xlsxSheets(*zip);
  if (!sheets) return std::unexpected(sheets.error());
  // The sheet the reader read: the last of that name.
  auto chosen = std::find_if(sheets->rbegin(), sheets->rend(), [&](const SheetRef& s) { return s.Name == p.Sheet; });
  if (chosen == sheets->rend()) return fail("no sheet \"" + p.Sheet + "\"");
  const auto shared = xlsxShared(*zip);
  if (!shared) return std::unexpected(shared.error());
  const SourceLook look = ReadSourceLook(*zip);

  size_t width = 0, rowsSeen = 0;
  // As the reader: a sheet whose XML breaks after some rows gives those rows; a damaged entry nothing.
  if (auto err = measureSheet(*zip, chosen->Path, *shared, width, rowsSeen);
      err && (rowsSeen == 0 || isArchiveDamage(*err)))
    return std::unexpected(*err);

  sheetCopier copier(p, look, index, width);
  const sheetSrc sheet{p.Sheet, [&](const RowEmit& emit) { copier.Rows(*zip, chosen->Path, *shared, emit); }};
  AnnotatedCopy copy;
  copy.Path = freeName(dir, stemOf(path), ".xlsx");
  auto written = writeAtomic(copy.Path, [&](BufferedWriter& w) -> Result<void> {
    if (auto r = writeXLSX(w, std::span(&sheet, 1), look.Look); !r) return r;
    if (copier.Err && isArchiveDamage(*copier.Err)) return std::unexpected(*copier.Err);
    return {};
  });
  if (!written) return std::unexpected(written.error());
  copy.CutRows = copier.CutRows;
  return copy;
}

}  // namespace

AnnotateIndex::AnnotateIndex(std::span<const Row> rows, bool dedupe) : dedupe_(dedupe) {
  sorted_.reserve(rows.size());
  for (const Row& r : rows)
    if (r.C && r.C->Classification != kLabelInvalidEmail) sorted_.push_back(entry{r.Email, r.C.get()});
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const entry& a, const entry& b) { return a.address < b.address; });
  met_.assign(sorted_.size(), false);
}

AnnotateIndex::Meeting AnnotateIndex::Meet(std::string_view address) {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), address,
                             [](const entry& e, std::string_view a) { return e.address < a; });
  if (it == sorted_.end() || it->address != address) return {};
  const size_t at = static_cast<size_t>(it - sorted_.begin());
  const bool repeated = met_[at];
  met_[at] = true;
  return {it->c, repeated && dedupe_};
}

Result<AnnotatedCopy> AnnotateList(const std::string& path, const Preview& p, AnnotateIndex& index,
                                   std::string_view dir) {
  if (p.Kind == "xlsx") return annotateXLSX(path, p, index, dir);
  if (p.Kind == "csv") return annotateCSV(path, p, index, dir);
  return fail("a plain list has no columns to keep");
}

}  // namespace mx
