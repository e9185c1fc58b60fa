#pragma once
// Annotated copies of the input tables: every original row and cell in the original order, with the
// result columns of each row's addresses added on the right, so that a list keeps its names and companies
// beside the results. A CSV or TSV file becomes a file of its kind with the same separator; a workbook
// becomes a workbook of the sheet that was read, its numbers and dates in their number formats. The copy
// finds each row's addresses where the reader took them (the header row, the columns and the splitting of
// a cell that holds several, as the preview records them), and gives a row of several addresses their
// results one line each in the added cells. Rows that are not addresses, repeat an earlier address, or
// were not sorted are marked, never dropped.
//
// A copy is streamed row by row: beside the list's own text (a CSV file is held whole, as the reader holds
// it) it keeps one row at a time, and it is kMaxCopyColumns columns wide at most, so that the added
// columns end by column XFD, the last a spreadsheet has.
//
// Free functions; any thread. An AnnotateIndex is used by one thread at a time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/export/row.h"
#include "mx/input/parse.h"
#include "mx/input/xlsx_sheet.h"

namespace mx {

// The columns added, after the table's own: the result columns without "Email", then the status.
inline constexpr std::string_view kSortStatusColumn = "Sort_Status";
inline constexpr std::string_view kStatusSorted = "Sorted";
inline constexpr std::string_view kStatusDuplicate = "Duplicate";   // the address came earlier in the lists
inline constexpr std::string_view kStatusInvalid = "Invalid";       // not an address
inline constexpr std::string_view kStatusNotSorted = "Not sorted";  // the run ended before its domain

inline constexpr size_t kAddedColumns = 7;
// The table's own columns a copy keeps: a cell further right is left out of it.
inline constexpr size_t kMaxCopyColumns = kMaxXLSXColumns - kAddedColumns;

// What the copies look up: each address's class from a run's rows, and which addresses they have met so
// far, in the order the run read the lists (files in the order given). It views the rows' addresses and
// classes. REQUIRES: the rows outlive the index.
class AnnotateIndex {
 public:
  AnnotateIndex(std::span<const Row> rows, bool dedupe);

  struct Meeting {
    const Class* C = nullptr;  // null: the address was not sorted
    bool Repeated = false;     // the copies met it before and the run dropped repeats
  };
  // The address's class, and whether it is a repeat; from now on it counts as met.
  Meeting Meet(std::string_view address);

 private:
  struct entry {
    std::string_view address;
    const Class* c;
  };
  std::vector<entry> sorted_;  // by address; a list sorted without dropping repeats holds them all
  std::vector<bool> met_;
  bool dedupe_;
};

struct AnnotatedCopy {
  std::string Path;
  int64_t CutRows = 0;  // rows whose cells past kMaxCopyColumns were left out
};

// Writes the annotated copy of the list file at path, read as p says (the preview the run was given,
// same column and sheet), into dir as "<name>.annotated.csv", ".tsv" (tab-separated) or ".xlsx" (a free
// name when taken). Fails for a plain text list (it has no columns to keep) and with the reader's or the
// writer's error; a failed copy leaves no file.
Result<AnnotatedCopy> AnnotateList(const std::string& path, const Preview& p, AnnotateIndex& index,
                                   std::string_view dir);

}  // namespace mx
