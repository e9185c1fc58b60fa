#pragma once
// How a workbook being copied shows its numbers: the number format of each of its cell styles and its
// date system, read from its styles and workbook parts, and mapped onto the few cell styles a copy of one
// of its sheets needs (xlsx.h), so that a date of the copy stays a date and a percentage a percentage.
//
// Free functions without state; a SourceLook is immutable once read and may be shared.

#include <cstdint>
#include <vector>

#include "mx/export/xlsx_writer.h"
#include "mx/input/zip_part.h"

namespace mx {

struct SourceLook {
  WorkbookLook Look;             // for the copy: the number formats its cells use, and the date system
  std::vector<uint32_t> Styles;  // a source cell style (a cell's "s") -> the copy's xcell::style
  // The copy's style for a number cell of source style s: 0 (General) for a style the workbook lacks.
  uint32_t styleOf(uint32_t s) const { return s < Styles.size() ? Styles[s] : 0; }
};

// The look of the workbook in zip. A missing or malformed part means the defaults it stands for: no
// number formats (every number General), dates from 1900.
SourceLook ReadSourceLook(ZipArchive& zip);

}  // namespace mx
