#pragma once
// The workbook reader: one worksheet of an .xlsx / .xlsm package read straight from its ZIP archive into a
// Preview. Only cell texts are read (no styles, number formats, dates or formulas). The worksheet and the
// shared strings are streamed through the XML tokenizer, never held whole; a part whose recorded
// uncompressed size passes 512 MiB is not opened at all, so a part never inflates past that size. Memory:
// the shared-string table (at most its part's 512 MiB of text plus 8 bytes per entry) and one row.
//
// Thread-safety: the free functions keep no state. A ZipArchive and the PartReader it hands out belong to
// one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/input/parse.h"

namespace mx {

inline constexpr uint64_t kMaxXlsxPartSize = 536870912;  // 512 MiB, uncompressed
inline constexpr size_t kMaxXlsxColumns = 16384;         // columns A to XFD

class PartReader;

// An archive open for reading; closes it on destruction. Movable, not copyable.
class ZipArchive {
 public:
  // path is UTF-8. Fails with the system's text, or "zip: not a valid zip file".
  static Result<ZipArchive> Open(const std::string& path);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  struct Impl;

 private:
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class PartReader;
  friend Result<PartReader> openPart(ZipArchive& zip, std::string_view name);
};

// The uncompressed bytes of one archive entry. REQUIRES: the archive outlives the reader, and at most one
// reader of an archive is open at a time (opening another one ends this one).
class PartReader {
 public:
  PartReader(PartReader&&) noexcept;
  PartReader& operator=(PartReader&&) = delete;
  PartReader(const PartReader&) = delete;
  ~PartReader();

  // Up to cap bytes into buf; 0 at the end. A damaged entry, a failed checksum or an entry that is not
  // the size its header records is an error, its text beginning "zip: ".
  Result<size_t> Read(char* buf, size_t cap);

  const std::string& Name() const { return name_; }

 private:
  PartReader(ZipArchive::Impl* zip, std::string name, uint64_t generation, uint64_t recorded)
      : zip_(zip), name_(std::move(name)), generation_(generation), recorded_(recorded) {}
  ZipArchive::Impl* zip_;
  std::string name_;
  uint64_t generation_;  // which opening of the archive's current entry this reader owns
  uint64_t recorded_;    // the uncompressed size the archive records
  uint64_t read_ = 0;
  bool ended_ = false;
  friend Result<PartReader> openPart(ZipArchive& zip, std::string_view name);
};

struct SheetRef {
  std::string Name;  // display name
  std::string Path;  // part name inside the archive
};

// Shared-string table, indexed from 0, held as one buffer with end offsets.
class SharedStrings {
 public:
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void Append(std::string_view s) {
    text_ += s;
    ends_.push_back(text_.size());
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// One cell of a row as the sheet names it: its column (from 0) and text. Filled tells whether the cell
// has a text, also when a column filter left the text out.
struct SheetCell {
  size_t Col;
  std::string Text;
  bool Filled;
};

// The cells a row mentions, in sheet order, each column at most once (a later cell replaced an earlier).
using SparseRow = std::vector<SheetCell>;
using RowSink = std::function<void(const SparseRow&)>;
// Which columns' texts a row walk keeps; an empty filter keeps all.
using ColumnFilter = std::function<bool(size_t col)>;

struct SheetGrid {
  std::vector<std::vector<std::string>> Rows;  // dense rows; unmentioned cells are empty
  std::optional<Error> Err;                    // set when reading stopped early
};

// Reads the workbook at path (UTF-8). column and sheet may be empty (then guessed / the first sheet).
Result<Preview> ParseXLSXFile(const std::string& path, const std::string& column, const std::string& sheet);

// Opens the entry whose name matches (letter case ignored, one leading "/" dropped).
// Fails with "missing part <name>" or "xlsx part too large: <name>".
Result<PartReader> openPart(ZipArchive& zip, std::string_view name);

// Sheet references in workbook order. Fails when the workbook part is missing or malformed.
Result<std::vector<SheetRef>> xlsxSheets(ZipArchive& zip);

// The shared-string table; empty when the part is absent or its XML is malformed from the start (a
// malformed tail ends the table). A part too large or a damaged archive entry is an error.
Result<SharedStrings> xlsxShared(ZipArchive& zip);

// The whole worksheet as a dense grid, with the error that stopped reading early, if any. Memory grows
// with rows times the widest column used; ParseXLSXFile streams with forEachSheetRow instead.
SheetGrid readSheetGrid(ZipArchive& zip, std::string_view part, const SharedStrings& shared);

// Streams the worksheet row by row: onRow sees every completed row (valid during the call). keep, asked
// per cell, may leave texts out that nobody reads. Returns the error that stopped the walk, if any; the
// rows handed over before it count. Memory is bounded by one row.
std::optional<Error> forEachSheetRow(ZipArchive& zip, std::string_view part, const SharedStrings& shared,
                                     const RowSink& onRow, const ColumnFilter& keep = {});

}  // namespace mx
