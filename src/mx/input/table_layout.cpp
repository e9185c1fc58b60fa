#include "mx/input/table_layout.h"

#include <algorithm>
#include <unordered_map>

#include "mx/text/jsstr.h"

namespace mx {

namespace {

bool hasText(std::string_view cell) {
  return !jsTrim(cell).empty();
}

std::vector<std::string> denseCells(std::span<const CellText> cells) {
  size_t width = 0;
  for (const CellText& c : cells) width = std::max(width, c.Col + 1);
  std::vector<std::string> out(width);
  for (const CellText& c : cells) out[c.Col] = c.Text;
  return out;
}

// A sheet's header cells as column names: an empty cell is "__EMPTY", a repeated name gets "_1", "_2", ...
std::vector<std::string> sheetColumnNames(std::vector<std::string> header) {
  std::unordered_map<std::string, size_t> seen;
  for (std::string& name : header) {
    if (name.empty()) name = "__EMPTY";
    const size_t n = seen[name]++;
    if (n > 0) name += "_" + std::to_string(n);
  }
  return header;
}

// Column letters as a spreadsheet writes them (A is 0, Z 25, AA 26), in either case; nullopt for any other
// text or one past column XFD.
std::optional<size_t> columnLetters(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  size_t col = 0;
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') {
      col = col * 26 + static_cast<size_t>(c - 'A') + 1;
    } else if (c >= 'a' && c <= 'z') {
      col = col * 26 + static_cast<size_t>(c - 'a') + 1;
    } else {
      return std::nullopt;
    }
  }
  return col - 1;
}

// A column number from 1, as a decimal without sign; nullopt for any other text.
std::optional<size_t> columnNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n - 1;
}

void addOnce(std::vector<size_t>& positions, size_t pos) {
  if (std::find(positions.begin(), positions.end(), pos) == positions.end()) positions.push_back(pos);
}

}  // namespace

std::string ColumnLetters(size_t col) {
  std::string out;
  for (size_t n = col + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

bool holdsAddress(std::string_view cell) {
  if (cell.find('@') == std::string_view::npos) return false;
  if (looksLikeEmail(cell)) return true;
  std::vector<std::string> entries;
  AppendCellEntries(entries, cell);
  return entries.size() > 1 &&
         std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return looksLikeEmail(e); });
}

std::optional<size_t> columnNamed(std::string_view text, std::span<const std::string> names, size_t width,
                                  bool lastOfEquals) {
  std::optional<size_t> named;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != text) continue;
    named = i;
    if (!lastOfEquals) break;
  }
  if (named) return named;
  std::optional<size_t> pos = columnLetters(text);
  if (!pos) pos = columnNumber(text);
  if (pos && *pos < width) return pos;
  return std::nullopt;
}

bool LayoutChooser::Add(size_t index, size_t number, std::span<const CellText> cells) {
  DataRow row;
  for (const CellText& c : cells) {
    if (!hasText(c.Text)) continue;
    row.filled.push_back(c.Col);
    if (holdsAddress(c.Text)) row.addresses.push_back(c.Col);
  }
  if (row.filled.empty()) return false;  // rows without text are neither header nor data
  if (!headerChosen_ && (!row.addresses.empty() || candidates_.size() == kHeaderRows)) {
    firstDataIndex_ = index;
    chooseHeader();
  }
  if (!headerChosen_) {
    candidates_.push_back(Candidate{index, number, denseCells(cells), std::move(row)});
    return false;
  }
  addData(row);
  return dataRows_ >= kVoteRows;
}

void LayoutChooser::chooseHeader() {
  headerChosen_ = true;
  if (candidates_.empty()) return;  // the first row with text holds an address: no header
  for (size_t i = 0; i < candidates_.size() && !header_; ++i) {
    if (recognisedColumn(candidates_[i].cells)) header_ = i;
  }
  if (!header_) {
    // Title rows ("Leads Q3" across the columns) stand above a wider header.
    size_t first = 0;
    const auto wider = [&](size_t from) {
      return std::any_of(candidates_.begin() + static_cast<std::ptrdiff_t>(from), candidates_.end(),
                         [](const Candidate& c) { return c.summary.filled.size() > 1; });
    };
    while (first + 1 < candidates_.size() && candidates_[first].summary.filled.size() == 1 && wider(first + 1)) ++first;
    header_ = first;
  }
  firstDataIndex_ = candidates_[*header_].index + 1;
  // The rows between the header and the first address are data.
  for (size_t i = *header_ + 1; i < candidates_.size(); ++i) addData(candidates_[i].summary);
}

void LayoutChooser::addData(const DataRow& row) {
  if (dataRows_ == kVoteRows) return;
  ++dataRows_;
  for (const size_t col : row.filled) {
    if (col >= filled_.size()) filled_.resize(col + 1), addresses_.resize(col + 1);
    ++filled_[col];
  }
  for (const size_t col : row.addresses) ++addresses_[col];
  width_ = std::max(width_, filled_.size());
}

void LayoutChooser::Decide(Preview& p) {
  if (!headerChosen_) chooseHeader();
  const Candidate* header = header_ ? &candidates_[*header_] : nullptr;
  const bool csv = format_ == TableFormat::kCSV;
  std::vector<std::string> names;
  if (header && csv) {
    for (const std::string& cell : header->cells) names.emplace_back(jsTrim(cell));
  } else if (header) {
    names = sheetColumnNames(header->cells);
  }
  const size_t width = header ? names.size() : width_;

  // The vote: per column, of its data rows with text, those that hold an address.
  std::optional<size_t> best;
  std::vector<size_t> addressColumns;
  for (size_t col = 0; col < std::min(width, addresses_.size()); ++col) {
    if (addresses_[col] == 0) continue;
    if (!best || addresses_[col] > addresses_[*best]) best = col;
    if (addresses_[col] * 2 >= filled_[col]) addressColumns.push_back(col);
  }
  std::optional<size_t> guess;
  if (header) {
    if (const std::optional<std::string> named = recognisedColumn(names)) guess = columnNamed(*named, names, 0, csv);
  }
  if (!guess) guess = best;
  if (!guess && header) guess = columnNamed(names.front(), names, 0, csv);  // the first column by its name
  if (!guess) guess = 0;
  addOnce(addressColumns, *guess);
  std::sort(addressColumns.begin(), addressColumns.end());

  std::vector<size_t> positions;
  for (const std::string& given : choice_.Columns) {
    if (const std::optional<size_t> pos = columnNamed(given, names, width, csv)) {
      addOnce(positions, *pos);
    } else {
      p.UnknownColumns.push_back(given);
    }
  }
  // A chosen column that the table does not have keeps its name, and reads nothing from a CSV table,
  // column A of a sheet.
  const bool unknown = positions.empty() && !choice_.Columns.empty() && !choice_.AllAddressColumns;
  if (choice_.AllAddressColumns) {
    for (const size_t col : addressColumns) addOnce(positions, col);
  }
  if (choice_.Columns.empty() && !choice_.AllAddressColumns) positions = {*guess};
  if (unknown && !csv) positions = {0};

  if (header && !csv && dataRows_ == 0) {
    // A sheet of a header row alone: that row is data, from column A.
    p.Columns = {"email"};
    p.Guessed = "email";
    p.Headerless = true;
    p.FirstDataRow = header->index;
    p.ColumnPositions = {0};
    p.AddressColumns = {0};
    return;
  }
  p.Headerless = !header;
  p.Columns = header ? names : std::vector<std::string>{"email"};
  p.Guessed = !header ? "email" : unknown ? choice_.Columns.front() : names[positions.front()];
  if (header) {
    p.HeaderRow = header->index;
    p.HeaderRowNumber = header->number;
  }
  p.FirstDataRow = firstDataIndex_;
  p.ColumnPositions = std::move(positions);
  p.AddressColumns = std::move(addressColumns);
}

}  // namespace mx
