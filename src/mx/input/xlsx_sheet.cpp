#include "mx/input/xlsx_sheet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mx/text/jsstr.h"

namespace mx {

namespace {

// The column of a cell reference: its leading letters in base 26 (A is 0). Empty when it has none.
std::optional<size_t> columnOf(const char* ref) {
  size_t col = 0;
  size_t letters = 0;
  for (const char* p = ref;; ++p) {
    const char c = *p;
    size_t digit;
    if (c >= 'A' && c <= 'Z') {
      digit = static_cast<size_t>(c - 'A') + 1;
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<size_t>(c - 'a') + 1;
    } else {
      break;
    }
    ++letters;
    // Past the column limit the exact value no longer matters; saturate instead of overflowing.
    col = col > kMaxXLSXColumns ? col : col * 26 + digit;
  }
  if (letters == 0) return std::nullopt;
  return col - 1;
}

// An index as a sheet writes one (a shared string, a row number): optional sign, decimal digits, white
// space around.
std::optional<size_t> writtenIndex(std::string_view text) {
  std::string_view t = jsTrim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) negative = t.front() == '-', t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  size_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<size_t>(c - '0');
    if (v > (std::numeric_limits<size_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative && v != 0) return std::nullopt;
  return v;
}

class SheetHandler : public XMLHandler {
 public:
  SheetHandler(const SharedStrings& shared, const RowSink& onRow, const ColumnFilter& keep)
      : shared_(shared), onRow_(onRow), keep_(keep), slotOf_(kMaxXLSXColumns, kNoSlot) {}

  // Runs for every tag of the sheet, so names are told apart by length and first letter.
  void OnStart(std::string_view local, const XMLAttrs& attrs) override {
    if (local == "c") {
      startCell(attrs);
    } else if (local == "row") {
      inRow_ = true;
      clearRow();
      nextCol_ = 0;
      const std::optional<std::string_view> r = attrs.Get("r");
      const std::optional<size_t> n = r ? writtenIndex(*r) : std::nullopt;
      number_ = n && *n > 0 ? *n : number_ + 1;
    } else if (inCell_) {
      if (local == "v") {
        ++inV_;
      } else if (local == "t") {
        if (inIs_ > 0) ++inT_;
      } else if (local == "is") {
        ++inIs_;
      }
    }
  }

  void OnEnd(std::string_view local) override {
    if (local == "c") {
      if (inCell_ && inRow_) endCell();
      inCell_ = false;
    } else if (local == "row") {
      if (inRow_) onRow_(row_, number_);
      inRow_ = false;
    } else if (inCell_) {
      if (local == "v") {
        if (inV_ > 0) --inV_;
      } else if (local == "t") {
        if (inT_ > 0) --inT_;
      } else if (local == "is") {
        if (inIs_ > 0) --inIs_;
      }
    }
  }

  void OnText(std::string_view text) override {
    if (inCell_ && (inV_ > 0 || (inIs_ > 0 && inT_ > 0))) appendCellText(value_, text);
  }

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  enum class CellType { kOther, kBool, kShared };

  void startCell(const XMLAttrs& attrs) {
    inCell_ = true;
    inV_ = inIs_ = inT_ = 0;
    value_.clear();
    hasRef_ = false;
    refCol_.reset();
    type_ = CellType::kOther;
    numeric_ = true;
    style_ = 0;
    // "r", "s" and "t" by local name, so that a prefixed form counts too.
    attrs.ForEach([this](const char* qname, const char* value) {
      const char* colon = std::strrchr(qname, ':');
      const char* name = colon ? colon + 1 : qname;
      if (name[0] == '\0' || name[1] != '\0') return;
      if (name[0] == 'r') {
        hasRef_ = true;
        refCol_ = columnOf(value);
      } else if (name[0] == 's') {
        const std::optional<size_t> index = writtenIndex(value);
        style_ = index && *index <= UINT32_MAX ? static_cast<uint32_t>(*index) : 0;
      } else if (name[0] == 't') {
        const bool single = value[0] != '\0' && value[1] == '\0';
        numeric_ = single && value[0] == 'n';
        type_ = single && value[0] == 'b'   ? CellType::kBool
                : single && value[0] == 's' ? CellType::kShared
                                            : CellType::kOther;
      }
    });
  }

  void clearRow() {
    for (const SheetCell& c : row_) slotOf_[c.Col] = kNoSlot;
    row_.clear();
  }

  void endCell() {
    size_t col = nextCol_;
    if (hasRef_) {
      if (!refCol_) return;
      col = *refCol_;
    }
    nextCol_ = col + 1;
    if (col >= kMaxXLSXColumns) return;
    finishCellText(value_);
    std::string_view text;
    switch (type_) {
      case CellType::kBool:
        text = value_ == "1" ? "TRUE" : "FALSE";
        break;
      case CellType::kShared:
        if (const std::optional<size_t> i = writtenIndex(value_); i && *i < shared_.size()) text = shared_[*i];
        break;
      case CellType::kOther:
        text = value_;
        break;
    }
    const bool kept = !keep_ || keep_(col);
    uint32_t& slot = slotOf_[col];
    if (slot == kNoSlot) {
      slot = static_cast<uint32_t>(row_.size());
      row_.push_back(SheetCell{col, {}, false});
    }
    SheetCell& cell = row_[slot];
    cell.Filled = !text.empty();
    cell.Style = style_;
    cell.Number = numeric_;
    if (kept) {
      cell.Text.assign(text);
    } else {
      cell.Text.clear();
    }
  }

  const SharedStrings& shared_;
  const RowSink& onRow_;
  const ColumnFilter& keep_;
  SparseRow row_;
  std::vector<uint32_t> slotOf_;  // column -> index in row_, so that a repeated column replaces in O(1)
  size_t nextCol_ = 0;
  size_t number_ = 0;  // of the row in hand
  std::optional<size_t> refCol_;
  CellType type_ = CellType::kOther;
  bool numeric_ = true;  // of the cell in hand: no type, or "n"
  uint32_t style_ = 0;
  bool inRow_ = false, inCell_ = false, hasRef_ = false;
  int inV_ = 0, inIs_ = 0, inT_ = 0;
  std::string value_;
};

}  // namespace

std::optional<Error> forEachSheetRow(ZipArchive& zip, std::string_view part, const SharedStrings& shared,
                                     const RowSink& onRow, const ColumnFilter& keep) {
  Result<PartReader> reader = openPart(zip, part);
  if (!reader) return reader.error();
  SheetHandler h(shared, onRow, keep);
  return streamXML(partSource(*reader), h, reader->Name());
}

std::vector<std::string> denseRow(const SparseRow& row) {
  size_t width = 0;
  for (const SheetCell& c : row) width = std::max(width, c.Col + 1);
  std::vector<std::string> out(width);
  for (const SheetCell& c : row) out[c.Col] = c.Text;
  return out;
}

SheetGrid readSheetGrid(ZipArchive& zip, std::string_view part, const SharedStrings& shared) {
  SheetGrid grid;
  grid.Err =
      forEachSheetRow(zip, part, shared, [&](const SparseRow& row, size_t) { grid.Rows.push_back(denseRow(row)); });
  return grid;
}

}  // namespace mx
