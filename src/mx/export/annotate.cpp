#include "mx/export/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mx/export/export.h"
#include "mx/export/xlsx.h"
#include "mx/input/normalize.h"
#include "mx/input/xlsx_sheet.h"
#include "mx/rules/classify.h"
#include "mx/text/json.h"
#include "mx/text/jsstr.h"
#include "platform/fs.h"

namespace mx {
namespace {

using Table = std::vector<std::vector<std::string>>;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t kAdded = kResultColumns.size();  // six result columns and the status

// The cells added to a row whose address cell holds entry (empty: the row has no entry).
std::vector<std::string> resultCells(std::string_view entry, AnnotateIndex& index) {
  std::vector<std::string> cells(kAdded);
  const std::string_view trimmed = jsTrim(entry);
  if (trimmed.empty()) return cells;
  const std::string address = NormalizeEmail(trimmed);
  ClassRef c;
  std::string_view status;
  if (address.empty()) {
    c = InvalidEntryClass();
    status = kStatusInvalid;
  } else {
    auto it = index.ByAddress.find(address);
    if (it != index.ByAddress.end()) c = it->second;
    const bool repeated = !index.Seen.insert(address).second;
    status = !c ? kStatusNotSorted : repeated && index.Dedupe ? kStatusDuplicate : kStatusSorted;
  }
  if (c) {
    const auto row = rowCells(address, *c);
    for (size_t k = 1; k < row.size(); ++k) cells[k - 1] = std::string(row[k]);
  }
  cells.back() = std::string(status);
  return cells;
}

std::vector<std::string> addedHeader() {
  std::vector<std::string> names(kResultColumns.begin() + 1, kResultColumns.end());
  names.emplace_back(kSortStatusColumn);
  return names;
}

// Every row padded to the widest row, then the added cells: the header's names on the header row (a
// header of empty cells goes first when the table has none), the results on the others. addressOf gives
// a data row's entry.
template <typename EntryOf>
Table annotate(Table rows, std::optional<size_t> headerRow, AnnotateIndex& index, EntryOf&& entryOf) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  if (!headerRow) {
    rows.insert(rows.begin(), std::vector<std::string>(width));
    headerRow = 0;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string>& r = rows[i];
    const bool blank = std::all_of(r.begin(), r.end(), [](const std::string& c) { return c.empty(); });
    if (blank && i != *headerRow) continue;
    std::vector<std::string> added = i == *headerRow ? addedHeader() : resultCells(entryOf(r), index);
    r.resize(width);
    r.insert(r.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  return rows;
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

Result<std::string> annotateCSV(const std::string& path, const Preview& p, AnnotateIndex& index, std::string_view dir) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text = decodeText(std::move(*bytes));
  std::string_view body = text;
  if (body.starts_with(kBom)) body.remove_prefix(kBom.size());

  // Records as the reader cuts them, so that a quoted field with line breaks stays in its row.
  const char sep = p.Separator;
  const std::vector<std::string_view> lines = csvRecords(body, sep);
  auto first = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
  Table rows;
  for (std::string_view line : lines)
    rows.push_back(line.empty() ? std::vector<std::string>{} : parseCSVLine(line, sep));
  const size_t firstRow = static_cast<size_t>(first - lines.begin());

  size_t pos = 0;
  if (!p.Headerless && first != lines.end()) {
    const std::vector<std::string>& header = rows[firstRow];
    for (size_t i = 0; i < header.size(); ++i)
      if (jsTrim(header[i]) == p.Guessed) {
        pos = i;
        break;
      }
  }
  std::optional<size_t> headerRow;
  if (!p.Headerless && first != lines.end()) headerRow = firstRow;
  Table out = annotate(std::move(rows), headerRow, index, [&](const std::vector<std::string>& r) {
    // A headerless table takes its first field, or the whole line when that is empty.
    if (p.Headerless && (r.empty() || jsTrim(r[0]).empty())) {
      std::string whole;
      for (size_t i = 0; i < r.size(); ++i) whole += (i ? std::string(1, sep) : "") + r[i];
      return whole;
    }
    return pos < r.size() ? r[pos] : std::string();
  });

  const std::string target = freeName(dir, stemOf(path), sep == '\t' ? ".tsv" : ".csv");
  auto written = writeAtomic(target, [&](BufferedWriter& w) -> Result<void> {
    w.write(kBom);
    std::string line;
    for (const auto& r : out) {
      line.clear();
      for (size_t i = 0; i < r.size(); ++i) {
        if (i > 0) line += sep;
        appendField(line, r[i], sep);
      }
      line += "\r\n";
      w.write(line);
    }
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return target;
}

// A cell text in the plain form a number is stored in (no leading zeros, no blanks) reads back as that
// number; anything else stays text.
bool plainNumber(const std::string& s, double& v) {
  if (s.empty() || s.size() > 24) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v) && formatJsonNumber(v) == s;
}

Result<std::string> annotateXLSX(const std::string& path, const Preview& p, AnnotateIndex& index,
                                 std::string_view dir) {
  auto zip = ZipArchive::Open(path);
  if (!zip) return std::unexpected(zip.error());
  auto sheets = xlsxSheets(*zip);
  if (!sheets) return std::unexpected(sheets.error());
  auto chosen = std::find_if(sheets->begin(), sheets->end(), [&](const SheetRef& s) { return s.Name == p.Sheet; });
  if (chosen == sheets->end()) return fail("no sheet \"" + p.Sheet + "\"");
  const auto shared = xlsxShared(*zip);
  if (!shared) return std::unexpected(shared.error());
  SheetGrid grid = readSheetGrid(*zip, chosen->Path, *shared);
  if (grid.Err && grid.Rows.empty()) return std::unexpected(*grid.Err);

  // The header is the first row the sheet has; the address column is the guessed one (column A when
  // the sheet has no header row), as the reader took it.
  size_t pos = 0;
  if (!p.Headerless)
    pos = static_cast<size_t>(std::find(p.Columns.begin(), p.Columns.end(), p.Guessed) - p.Columns.begin());
  std::optional<size_t> headerRow;
  if (!p.Headerless && !grid.Rows.empty()) headerRow = 0;
  Table out = annotate(std::move(grid.Rows), headerRow, index,
                       [&](const std::vector<std::string>& r) { return pos < r.size() ? r[pos] : std::string(); });

  const std::string target = freeName(dir, stemOf(path), ".xlsx");
  sheetSrc sheet{p.Sheet, [&](const RowEmit& emit) {
                   std::vector<xcell> cells;
                   for (const auto& r : out) {
                     cells.clear();
                     for (const std::string& c : r) {
                       double v = 0;
                       cells.push_back(plainNumber(c, v) ? numberCell(v) : textCell(c));
                     }
                     emit(cells);
                   }
                 }};
  auto written = writeAtomic(target, [&](BufferedWriter& w) { return writeXLSX(w, std::span(&sheet, 1)); });
  if (!written) return std::unexpected(written.error());
  return target;
}

}  // namespace

AnnotateIndex NewAnnotateIndex(std::span<const Row> rows, bool dedupe) {
  AnnotateIndex index;
  index.Dedupe = dedupe;
  index.ByAddress.reserve(rows.size());
  for (const Row& r : rows)
    if (r.C && r.C->Classification != kLabelInvalidEmail) index.ByAddress.emplace(r.Email, r.C);
  return index;
}

Result<std::string> AnnotateList(const std::string& path, const Preview& p, AnnotateIndex& index,
                                 std::string_view dir) {
  if (p.Kind == "xlsx") return annotateXLSX(path, p, index, dir);
  if (p.Kind == "csv") return annotateCSV(path, p, index, dir);
  return fail("a plain list has no columns to keep");
}

}  // namespace mx
