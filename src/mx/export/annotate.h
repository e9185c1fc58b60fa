#pragma once
// Annotated copies of the input tables: every original row and cell in the original order, with the
// result columns of each row's address added on the right, so that a list keeps its names and companies
// beside the results. A CSV or TSV file becomes a file of its kind with the same separator; a workbook becomes a
// workbook of the sheet that was read (cells written as text, those in plain number form as numbers).
// Rows that are not addresses, repeat an earlier address, or were not sorted are marked, never dropped.
//
// Free functions; any thread (an AnnotateIndex is used by one thread at a time).

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "mx/error.h"
#include "mx/export/row.h"
#include "mx/input/parse.h"

namespace mx {

// The columns added, after the table's own: the result columns without "Email", then the status.
inline constexpr std::string_view kSortStatusColumn = "Sort_Status";
inline constexpr std::string_view kStatusSorted = "Sorted";
inline constexpr std::string_view kStatusDuplicate = "Duplicate";   // the address came earlier in the lists
inline constexpr std::string_view kStatusInvalid = "Invalid";       // not an address
inline constexpr std::string_view kStatusNotSorted = "Not sorted";  // the run ended before its domain

// What the copies look up: each address's class from a run's rows, and the addresses met so far, in
// the order the run read the lists (files in the order given).
struct AnnotateIndex {
  std::unordered_map<std::string, ClassRef> ByAddress;
  std::unordered_set<std::string> Seen;
  bool Dedupe = true;
};
AnnotateIndex NewAnnotateIndex(std::span<const Row> rows, bool dedupe);

// Writes the annotated copy of the list file at path, read as p says (the preview the run was given,
// same column and sheet), into dir as "<name>.annotated.csv", ".tsv" (tab-separated) or ".xlsx" (a free name
// when taken); gives the path written. Fails for a plain text list (it has no columns to keep) and with
// the reader's or the writer's error.
Result<std::string> AnnotateList(const std::string& path, const Preview& p, AnnotateIndex& index, std::string_view dir);

}  // namespace mx
