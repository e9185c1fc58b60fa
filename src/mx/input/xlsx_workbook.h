#pragma once
// The workbook part of a package: the sheets it lists (name and part, through the workbook's
// relationships) and the shared-string table that cells refer to by index. The shared strings are
// streamed through the XML tokenizer; only the table itself is kept (at most its part's 512 MiB of text
// plus 8 bytes per entry).
//
// Thread-safety: the free functions keep no state; a SharedStrings is immutable once read and may then be
// read by any number of threads.

#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/input/xmlstream.h"
#include "mx/input/zip_part.h"

namespace mx {

struct SheetRef {
  std::string Name;  // display name
  std::string Path;  // part name inside the archive
};

// No Excel cell holds more than 32,767 characters. A cell's text, and a shared string, is read up to as
// many UTF-8 bytes as that many characters can take, and the rest is not read: a text that long is no
// address, and one huge cell of a small workbook costs no more than this.
inline constexpr size_t kMaxCellBytes = 3 * 32767;

// Appends a piece of a cell's text, up to kMaxCellBytes in all.
void appendCellText(std::string& text, std::string_view piece);
// Once a text is complete: drops a character that the bound cut in two.
void finishCellText(std::string& text);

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

// Sheet references in workbook order. Fails when the workbook part is missing or malformed.
Result<std::vector<SheetRef>> xlsxSheets(ZipArchive& zip);

// The shared-string table; empty when the part is absent or its XML is malformed from the start (a
// malformed tail ends the table). A part too large or a damaged archive entry is an error.
Result<SharedStrings> xlsxShared(ZipArchive& zip);

// A part's bytes as the XML tokenizer reads them. REQUIRES: part outlives the source.
ByteSource partSource(PartReader& part);

}  // namespace mx
