/*
 * Takes the address column out of a workbook by streaming its XML parts from the zip, without
 * building the whole grid. ParseXLSXFile opens the archive, maps sheet names to parts through the
 * relationships, loads the shared strings and then streams the chosen sheet. SheetHandler turns
 * tags into sparse rows and hands each finished row to a sink: PreviewBuilder for a preview, or a
 * plain collector for readSheetGrid. All part readers share one unzip handle with one entry open
 * at a time, so parts must be read one after another.
 */
#include "mx/input/xlsxread.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "mx/input/xmlstream.h"
#include "mx/text/jsstr.h"
#include "platform/unzip_open.h"

namespace mx {

// Sole owner of the unzip handle. It cannot be copied, because two destructors would then close
// the same handle. Part readers point straight at it, so it must outlive them; moving the
// ZipArchive leaves its address unchanged.
struct ZipArchive::Impl {
  struct Entry {
    std::string folded;  // lower-cased name, for the letter-case-blind lookup
    unz64_file_pos pos;
    uint64_t size;  // uncompressed, as recorded
  };

  explicit Impl(unzFile f) : zf(f) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (entryOpen) unzCloseCurrentFile(zf);
    unzClose(zf);
  }

  unzFile zf;
  std::vector<Entry> entries;
  bool entryOpen = false;
  uint64_t generation = 0;  // counts openings, so that a superseded reader cannot read another entry
};

// The special members are defined here because unique_ptr needs the complete Impl to destroy it.
ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::Open(const std::string& path) {
  Result<unzFile> zf = platform::openUnzip(path);
  if (!zf) return std::unexpected(zf.error());
  // Impl takes the handle before the walk starts, so every early return below also closes it.
  auto impl = std::make_unique<Impl>(*zf);
  for (int rc = unzGoToFirstFile(impl->zf); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(impl->zf)) {
    if (rc != UNZ_OK) return fail("zip: not a valid zip file");
    unz_file_info64 info{};
    // This first call asks only for the header fields; the name's length is needed to size the
    // buffer for the second call.
    if (unzGetCurrentFileInfo64(impl->zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return fail("zip: not a valid zip file");
    }
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(impl->zf, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      return fail("zip: not a valid zip file");
    }
    Impl::Entry e{unicodeLower(name), {}, info.uncompressed_size};
    if (unzGetFilePos64(impl->zf, &e.pos) != UNZ_OK) return fail("zip: not a valid zip file");
    impl->entries.push_back(std::move(e));
  }
  return ZipArchive(std::move(impl));
}

// Clearing the source's zip_ keeps its destructor from closing the entry that now belongs to this
// reader.
PartReader::PartReader(PartReader&& o) noexcept
    : zip_(std::exchange(o.zip_, nullptr)),
      name_(std::move(o.name_)),
      generation_(o.generation_),
      recorded_(o.recorded_),
      read_(o.read_),
      ended_(o.ended_) {}

// Closes the entry only if it is still this reader's own. After a later openPart the generations
// differ, and closing here would cut off the newer reader.
PartReader::~PartReader() {
  if (zip_ && !ended_ && zip_->entryOpen && zip_->generation == generation_) {
    unzCloseCurrentFile(zip_->zf);
    zip_->entryOpen = false;
  }
}

// Gives the next bytes of the part, and 0 once it has ended. cap must be above 0, because a read
// of nothing also returns 0 and would be taken for the end.
Result<size_t> PartReader::Read(char* buf, size_t cap) {
  if (ended_) return 0;
  if (!zip_ || zip_->generation != generation_ || !zip_->entryOpen) return fail("zip: part " + name_ + " was closed");
  // The unzip call takes an unsigned length, so a larger cap is limited instead of being cut to
  // its low bits.
  const unsigned want = cap > UINT_MAX ? UINT_MAX : static_cast<unsigned>(cap);
  const int n = unzReadCurrentFile(zip_->zf, buf, want);
  if (n < 0) return fail("zip: damaged part " + name_);
  if (n > 0) {
    read_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
  // Set before the two end checks, so that the destructor does not close the entry a second time
  // when one of them fails.
  ended_ = true;
  zip_->entryOpen = false;
  // The checksum is only tested by the archive layer when the recorded size was reached, so a part that
  // ends before it would pass unchecked.
  if (unzCloseCurrentFile(zip_->zf) == UNZ_CRCERROR) return fail("zip: checksum error in " + name_);
  if (read_ != recorded_) return fail("zip: part " + name_ + " is not the size its header records");
  return 0;
}

// Finds a part without regard to letter case or one leading slash; of entries with equal folded
// names the first wins. It makes the new part the archive's only open entry.
Result<PartReader> openPart(ZipArchive& zip, std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  ZipArchive::Impl& z = *zip.impl_;
  const std::string folded = unicodeLower(name);
  const ZipArchive::Impl::Entry* entry = nullptr;
  for (const auto& e : z.entries) {
    if (e.folded == folded) {
      entry = &e;
      break;
    }
  }
  if (!entry) return fail("missing part " + std::string(name));
  // Tests the recorded size, so an oversized part is refused before anything is unpacked.
  if (entry->size > kMaxXlsxPartSize) return fail("xlsx part too large: " + std::string(name));
  // Only one entry can be open on the handle. A reader still on the earlier part gets the "was
  // closed" error at its next Read.
  if (z.entryOpen) {
    unzCloseCurrentFile(z.zf);
    z.entryOpen = false;
  }
  unz64_file_pos pos = entry->pos;
  if (unzGoToFilePos64(z.zf, &pos) != UNZ_OK || unzOpenCurrentFile(z.zf) != UNZ_OK) {
    return fail("zip: cannot read part " + std::string(name));
  }
  z.entryOpen = true;
  // The raised generation marks every earlier reader as superseded.
  return PartReader(&z, std::string(name), ++z.generation, entry->size);
}

namespace {

// The source holds a reference, so the reader must stay in place until streaming is over.
ByteSource sourceOf(PartReader& part) {
  return [&part](char* buf, size_t cap) { return part.Read(buf, cap); };
}

// Joins a relative relationship target onto "xl/" and resolves "." and ".." the way a path clean-up does.
std::string resolveTarget(std::string_view target) {
  // A leading slash means the archive root, so "/xl/a.xml" becomes "xl/a.xml" without the "xl"
  // base being added.
  if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
  std::vector<std::string_view> parts{"xl"};
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    const std::string_view seg = target.substr(start, slash - start);
    // From the base "xl", "worksheets/a.xml" gives "xl/worksheets/a.xml" and "../b.xml" gives
    // "b.xml". A step above the root is kept, so "../../b.xml" gives "../b.xml".
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(seg);
      }
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out.empty() ? std::string(".") : out;
}

// Maps relationship ids to part paths, already resolved against "xl/". Of two relationships with
// the same id the later wins.
class RelsHandler : public XmlHandler {
 public:
  std::unordered_map<std::string, std::string> targets;
  void OnStart(std::string_view local, const XmlAttrs& attrs) override {
    if (local != "Relationship") return;
    const auto id = attrs.Get("Id");
    const auto target = attrs.Get("Target");
    targets[std::string(id.value_or(""))] = resolveTarget(target.value_or(""));
  }
  void OnEnd(std::string_view) override {}
  void OnText(std::string_view) override {}
};

// Collects the sheet elements inside "sheets" in document order. That order decides the default
// sheet and the numbered fallback path in xlsxSheets.
class WorkbookHandler : public XmlHandler {
 public:
  struct Sheet {
    std::string name;
    // Empty when the sheet has no id, which differs from an id that is an empty string: only the
    // latter is looked up.
    std::optional<std::string> relId;
  };
  std::vector<Sheet> sheets;
  void OnStart(std::string_view local, const XmlAttrs& attrs) override {
    if (local == "sheets") {
      ++inSheets_;
    } else if (local == "sheet" && inSheets_ > 0) {
      Sheet s{std::string(attrs.Get("name").value_or("")), std::nullopt};
      if (const auto id = attrs.Get("id")) s.relId = std::string(*id);
      sheets.push_back(std::move(s));
    }
  }
  void OnEnd(std::string_view local) override {
    if (local == "sheets" && inSheets_ > 0) --inSheets_;
  }
  void OnText(std::string_view) override {}

 private:
  int inSheets_ = 0;
};

// Builds one table entry from each "si" by joining all its "t" texts, so runs "foo" and "bar"
// become "foobar". Text inside "rPh" is a reading aid, not cell content, and is left out.
class SharedHandler : public XmlHandler {
 public:
  SharedStrings table;
  void OnStart(std::string_view local, const XmlAttrs&) override {
    if (local == "si") {
      inSi_ = true, inT_ = 0, inPhonetic_ = 0;
      cur_.clear();
    } else if (inSi_ && local == "t") {
      ++inT_;
    } else if (inSi_ && local == "rPh") {
      ++inPhonetic_;
    }
  }
  void OnEnd(std::string_view local) override {
    if (!inSi_) return;
    if (local == "si") {
      // Empty entries are appended too: cells refer to strings by position, and leaving one out
      // would shift every later index.
      table.Append(cur_);
      inSi_ = false;
    } else if (local == "t" && inT_ > 0) {
      --inT_;
    } else if (local == "rPh" && inPhonetic_ > 0) {
      --inPhonetic_;
    }
  }
  void OnText(std::string_view text) override {
    if (inSi_ && inT_ > 0 && inPhonetic_ == 0) cur_ += text;
  }

 private:
  bool inSi_ = false;
  int inT_ = 0, inPhonetic_ = 0;
  std::string cur_;
};

// The column of a cell reference: its leading letters in base 26 (A is 0). Empty when it has none.
std::optional<size_t> columnOf(const char* ref) {
  size_t col = 0;
  size_t letters = 0;
  for (const char* p = ref;; ++p) {
    const char c = *p;
    size_t digit;
    if (c >= 'A' && c <= 'Z') {
      // Digits run from 1 to 26, so that "A" and "AA" differ. "AA12" gives 1, then 1 * 26 + 1 =
      // 27, and the final subtraction makes it column 26.
      digit = static_cast<size_t>(c - 'A') + 1;
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<size_t>(c - 'a') + 1;
    } else {
      break;
    }
    ++letters;
    // Past the column limit the exact value no longer matters; saturate instead of overflowing.
    col = col > kMaxXlsxColumns ? col : col * 26 + digit;
  }
  if (letters == 0) return std::nullopt;
  return col - 1;
}

// A shared-string index as written: optional sign, decimal digits, white space around.
std::optional<size_t> sharedIndex(std::string_view text) {
  // " +7 " gives 7 and "-0" gives 0, while "-1", a lone sign, "1.0" and empty text give nothing.
  std::string_view t = jsTrim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) negative = t.front() == '-', t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  size_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<size_t>(c - '0');
    // Checks for room before multiplying, so an overlong number is refused instead of wrapping
    // round to a valid index.
    if (v > (std::numeric_limits<size_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative && v != 0) return std::nullopt;
  return v;
}

// Rebuilds rows from the tag stream. The row is reused: the sink gets a reference that holds only
// during the call and must copy what it wants to keep. The strings, sink and filter are held by
// reference and must outlive the handler.
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const SharedStrings& shared, const RowSink& onRow, const ColumnFilter& keep)
      : shared_(shared), onRow_(onRow), keep_(keep), slotOf_(kMaxXlsxColumns, kNoSlot) {}

  // Runs for every tag of the sheet, so names are told apart by length and first letter.
  void OnStart(std::string_view local, const XmlAttrs& attrs) override {
    if (local == "c") {
      startCell(attrs);
    } else if (local == "row") {
      inRow_ = true;
      clearRow();
      nextCol_ = 0;
    } else if (inCell_) {
      if (local == "v") {
        ++inV_;
      } else if (local == "t") {
        // A "t" counts only within an "is", the inline string form; other values come from "v".
        if (inIs_ > 0) ++inT_;
      } else if (local == "is") {
        ++inIs_;
      }
    }
  }

  void OnEnd(std::string_view local) override {
    if (local == "c") {
      // A cell outside a row is dropped, since there is no row to hold it.
      if (inCell_ && inRow_) endCell();
      inCell_ = false;
    } else if (local == "row") {
      // A row is handed over only at its end tag, so one cut off by broken XML never reaches the
      // sink. Rows without cells are handed over as well.
      if (inRow_) onRow_(row_);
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
    // Appends, because one value may come in several pieces or runs. A formula's text lies in
    // neither "v" nor "is" and so stays out.
    if (inCell_ && (inV_ > 0 || (inIs_ > 0 && inT_ > 0))) value_ += text;
  }

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  enum class CellType { kOther, kBool, kShared };

  void startCell(const XmlAttrs& attrs) {
    inCell_ = true;
    inV_ = inIs_ = inT_ = 0;
    value_.clear();
    // Together with refCol_ this tells three cases apart: no reference (the cell follows the
    // previous one), a readable reference, and one without leading letters (the cell is dropped).
    hasRef_ = false;
    refCol_.reset();
    type_ = CellType::kOther;
    // "r" and "t" by local name, so that a prefixed form counts too.
    attrs.ForEach([this](const char* qname, const char* value) {
      const char* colon = std::strrchr(qname, ':');
      const char* name = colon ? colon + 1 : qname;
      if (name[0] == '\0' || name[1] != '\0') return;
      if (name[0] == 'r') {
        hasRef_ = true;
        refCol_ = columnOf(value);
      } else if (name[0] == 't') {
        const bool single = value[0] != '\0' && value[1] == '\0';
        // The type must be exactly one letter: "str" also begins with "s", but its value is the
        // text itself and not an index.
        type_ = single && value[0] == 'b'   ? CellType::kBool
                : single && value[0] == 's' ? CellType::kShared
                                            : CellType::kOther;
      }
    });
  }

  // Resets only the slots the last row used, so the cost follows its cells and not the column
  // limit. The slots must be reset before row_ is emptied, as row_ lists them.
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
    // A cell without a reference lands right after the previous one: after "C5", column 2, it
    // takes column 3. This moves on even when the column is past the limit and the cell is
    // dropped.
    nextCol_ = col + 1;
    // slotOf_ has exactly this many entries, so the test must come before it is indexed.
    if (col >= kMaxXlsxColumns) return;
    std::string_view text;
    switch (type_) {
      case CellType::kBool:
        text = value_ == "1" ? "TRUE" : "FALSE";
        break;
      case CellType::kShared:
        // An unreadable or out-of-range index gives an empty cell instead of failing the sheet.
        if (const std::optional<size_t> i = sharedIndex(value_); i && *i < shared_.size()) text = shared_[*i];
        break;
      case CellType::kOther:
        text = value_;
        break;
    }
    const bool kept = !keep_ || keep_(col);
    uint32_t& slot = slotOf_[col];
    // The first cell of a column takes a new place in row_; a repeated column reuses that place,
    // so the last one wins.
    if (slot == kNoSlot) {
      slot = static_cast<uint32_t>(row_.size());
      row_.push_back(SheetCell{col, {}, false});
    }
    SheetCell& cell = row_[slot];
    // Recorded even for a column whose text is not kept, because PreviewBuilder must know whether
    // any later cell held something.
    cell.Filled = !text.empty();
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
  std::optional<size_t> refCol_;
  CellType type_ = CellType::kOther;
  bool inRow_ = false, inCell_ = false, hasRef_ = false;
  int inV_ = 0, inIs_ = 0, inT_ = 0;
  std::string value_;
};

}  // namespace

// Lists the sheets with the paths of their parts. Only a failure on the workbook part itself is an
// error.
Result<std::vector<SheetRef>> xlsxSheets(ZipArchive& zip) {
  std::unordered_map<std::string, std::string> targets;
  if (Result<PartReader> rels = openPart(zip, "xl/_rels/workbook.xml.rels")) {
    RelsHandler h;
    // Targets are taken only from a relationships part that parsed to its end; otherwise every
    // sheet uses its numbered path.
    if (!streamXml(sourceOf(*rels), h, rels->Name())) targets = std::move(h.targets);
  }
  Result<PartReader> wb = openPart(zip, "xl/workbook.xml");
  if (!wb) return std::unexpected(wb.error());
  WorkbookHandler h;
  if (std::optional<Error> err = streamXml(sourceOf(*wb), h, wb->Name())) return std::unexpected(*err);
  std::vector<SheetRef> out;
  out.reserve(h.sheets.size());
  for (size_t i = 0; i < h.sheets.size(); ++i) {
    auto& s = h.sheets[i];
    const auto it = s.relId ? targets.find(*s.relId) : targets.end();
    // A sheet without a known target is located by its position, so the third becomes
    // "xl/worksheets/sheet3.xml".
    std::string path = it != targets.end() ? it->second : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    out.push_back(SheetRef{std::move(s.name), std::move(path)});
  }
  return out;
}

namespace {

// Errors of the entry's bytes themselves, as PartReader::Read gives them.
bool isArchiveDamage(const Error& e) {
  // Relies on the message prefix: a new error text for unreadable zip data must begin the same
  // way, or callers will treat it as a mere XML break and keep partial results.
  return e.message.starts_with("zip: ");
}

}  // namespace

Result<SharedStrings> xlsxShared(ZipArchive& zip) {
  Result<PartReader> part = openPart(zip, "xl/sharedStrings.xml");
  if (!part) {
    // A workbook may have no shared strings, so a missing part is an empty table. A part that is
    // too large or unreadable remains an error.
    if (part.error().message.starts_with("missing part ")) return SharedStrings{};
    return std::unexpected(part.error());
  }
  SharedHandler h;
  // A damaged XML tail leaves the entries completed before it; damage below the XML is a read error.
  if (const std::optional<Error> err = streamXml(sourceOf(*part), h, part->Name()); err && isArchiveDamage(*err))
    return std::unexpected(*err);
  return std::move(h.table);
}

// Streams one sheet row by row into onRow. Rows arrive before the outcome is known, so the sink
// may already have received some when an error comes back.
std::optional<Error> forEachSheetRow(ZipArchive& zip, std::string_view part, const SharedStrings& shared,
                                     const RowSink& onRow, const ColumnFilter& keep) {
  Result<PartReader> reader = openPart(zip, part);
  if (!reader) return reader.error();
  SheetHandler h(shared, onRow, keep);
  return streamXml(sourceOf(*reader), h, reader->Name());
}

namespace {

std::vector<std::string> denseRow(const SparseRow& row) {
  // Cells may come in any column order, so the width is found first. Cells in columns 0 and 3 give
  // four strings, the middle two empty.
  size_t width = 0;
  for (const SheetCell& c : row) width = std::max(width, c.Col + 1);
  std::vector<std::string> out(width);
  for (const SheetCell& c : row) out[c.Col] = c.Text;
  return out;
}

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

// Header cells as column names: an empty cell is "__EMPTY", a repeated name gets "_1", "_2", ...
std::vector<std::string> columnNames(std::vector<std::string> header) {
  std::unordered_map<std::string, size_t> seen;
  for (std::string& name : header) {
    if (name.empty()) name = "__EMPTY";
    // Counts the name as it stood in the header, so three cells "Mail" become "Mail", "Mail_1" and
    // "Mail_2".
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
  // Keeps a reference, so the column name must outlive the builder.
  explicit PreviewBuilder(const std::string& column) : column_(column) {}

  // Once the column is known, only its texts are read; the others need only be seen.
  bool Wants(size_t col) const { return !haveHeader_ || vote_ || col == (headerHasAddress_ ? 0 : pos_); }

  void OnRow(const SparseRow& row) {
    ++rowsRead;
    // Rows without cells are counted but otherwise passed over, so blank rows above the header do
    // no harm.
    if (row.empty()) return;
    if (!haveHeader_) {
      onHeader(row);
      return;
    }
    if (vote_) {
      for (const SheetCell& c : row) vote_->Add(c.Col, c.Text);
      sample_.push_back(row);
      // The vote closes at the 100th row; a shorter sheet is settled in Finish. chooseByVote also
      // processes the row just stored, so going on to onData would take it twice.
      if (sample_.size() == AddressColumnVote::kRows) chooseByVote();
      return;
    }
    onData(row);
  }

  // Moves the results into the preview, so it may be called only once, after the last row.
  void Finish(Preview& p) {
    // Must come first: the sampled rows set laterNonEmpty_ and give their entries only when the
    // vote closes.
    if (vote_) chooseByVote();
    if (!haveHeader_) {
      p.Columns = {"email"};
      p.Guessed = "email";
      return;
    }
    // With nothing filled below it, the first row is taken as data: a sheet holding only the cell
    // "Name" gives the single entry "Name" and no header.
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
    } else {
      p.Columns = std::move(names_);
      p.Guessed = std::move(guessed_);
      p.Headerless = false;
    }
    p.Emails = std::move(emails_);
  }

  size_t rowsRead = 0;

 private:
  void onHeader(const SparseRow& row) {
    haveHeader_ = true;
    headerFirstCell_ = cellAt(row, 0) ? cellAt(row, 0)->Text : std::string();
    // One address-like cell anywhere in the first row is enough to take the row for data; column A
    // is then read from this row on.
    for (const SheetCell& c : row) headerHasAddress_ = headerHasAddress_ || looksLikeEmail(c.Text);
    if (headerHasAddress_) {
      takeTrimmed(emails_, cellAt(row, 0));
      return;
    }
    // The row has at least one cell, so names_ is never empty. A requested column is compared with
    // these made names, so "Mail_1" can pick the second "Mail".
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
    // Ends the vote, so Wants now narrows to the chosen column. This happens between rows, so no
    // row is read under both rules.
    vote_.reset();
    if (best) {
      pos_ = *best;
      guessed_ = names_[pos_];
    } else {
      choose(names_.front());
    }
    // Replays the rows in their order, so the entries stay in input order.
    for (const SparseRow& row : sample_) onData(row);
    sample_.clear();
  }

  void onData(const SparseRow& row) {
    if (!laterNonEmpty_) {
      // Uses Filled and not Text, because the texts of unwanted columns have been left out.
      for (const SheetCell& c : row) laterNonEmpty_ = laterNonEmpty_ || c.Filled;
    }
    takeTrimmed(emails_, cellAt(row, headerHasAddress_ ? 0 : pos_));
  }

  const std::string& column_;
  bool haveHeader_ = false, headerHasAddress_ = false, laterNonEmpty_ = false;
  std::string headerFirstCell_;
  std::vector<std::string> names_;
  std::string guessed_;
  size_t pos_ = 0;
  std::optional<AddressColumnVote> vote_;  // set while the first rows decide the column
  std::vector<SparseRow> sample_;          // those rows, read once the column is known
  std::vector<std::string> emails_;
};

}  // namespace

// Keeps every row, empty ones included. The error is stored beside the rows, so those read before
// a break are not lost.
SheetGrid readSheetGrid(ZipArchive& zip, std::string_view part, const SharedStrings& shared) {
  SheetGrid grid;
  grid.Err = forEachSheetRow(zip, part, shared, [&](const SparseRow& row) { grid.Rows.push_back(denseRow(row)); });
  return grid;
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
      // The loop does not stop at a match, so of two sheets with the same name the later is read.
      if (s.Name == sheet) chosen = &s;
    }
  }
  // An unknown sheet name, or a workbook without sheets, is no error: the preview then carries
  // only the sheet names.
  if (!chosen) return p;

  const Result<SharedStrings> shared = xlsxShared(*zip);
  if (!shared) return std::unexpected(shared.error());
  PreviewBuilder builder(column);
  const std::optional<Error> err = forEachSheetRow(
      *zip, chosen->Path, *shared, [&](const SparseRow& row) { builder.OnRow(row); },
      [&](size_t col) { return builder.Wants(col); });
  // A sheet whose XML breaks after some rows still gives those rows; a damaged archive entry does not.
  if (err && (builder.rowsRead == 0 || isArchiveDamage(*err))) return std::unexpected(*err);
  p.Sheet = chosen->Name;
  builder.Finish(p);
  p.Total = p.Emails.size();
  return p;
}

}  // namespace mx
