#pragma once
// Continuing a sort in its own run folder. A sort records what it was given (the raw entries and the run
// options) beside its files; a later process reads that record and the live combined CSV back, keeps the
// rows of every domain that was written whole, and sorts only the rest, so that the folder ends as one
// uninterrupted run would have left it. run-info.json is not touched by any of this.
//
// Free functions; any thread. They touch only the run folder named.

#include <string>
#include <string_view>
#include <vector>

#include "mx/config/settings.h"
#include "mx/error.h"
#include "mx/export/row.h"

namespace mx {

inline constexpr std::string_view kRunInputName = "run-input.json";     // the options
inline constexpr std::string_view kRunEntriesName = "run-entries.txt";  // the entries, one per line

// A list file a sort read, as it was asked to read it.
struct RunSource {
  std::string Path;                  // absolute
  std::vector<std::string> Columns;  // as given (names, letters or numbers); empty: guessed
  bool AllAddressColumns = false;
  std::string Sheet;
  friend bool operator==(const RunSource&, const RunSource&) = default;
};

// What a sort was given. Entries are kept byte for byte (line breaks and backslashes escaped).
struct RunRecord {
  std::vector<std::string> Entries;
  bool Dedupe = true;
  bool FallbackA = true;
  std::string DNSMode;
  std::vector<std::string> DNSServers;
  int64_t TimeoutMs = 0;
  int64_t Retries = 0;
  int64_t Workers = 0;
  std::vector<std::string> DoHEndpoints;  // empty: the public services
  std::vector<RunSource> Sources;         // the files the entries came from, in order (not standard input)
};

// The record of a new sort with these settings (clamped first, as the run will use them), sources and
// DNS-over-HTTPS services; its entries are left empty for the sort to lend (see SortRequest::Record).
RunRecord NewRunRecord(Settings s, std::vector<RunSource> sources, std::vector<std::string> dohEndpoints);
// A resumed sort's settings: the record's run options over s (the rest of s, the rules among it, stays).
void ApplyRunRecord(const RunRecord& r, Settings& s);

// Writes both files (each complete or absent).
Result<void> WriteRunRecord(std::string_view runDir, const RunRecord& record);
// Fails when the folder holds no record, or one that does not read.
Result<RunRecord> ReadRunRecord(std::string_view runDir);

// The rows of a run folder's combined CSV that are whole lines (a line cut off by the end of the file is
// left out), each domain's rows sharing one Class rebuilt from the columns. A file cut off inside its
// header holds no rows; one that does not begin with the header is not a run's and fails.
Result<std::vector<Row>> ReadCombinedRows(std::string_view runDir);

struct ResumePoint {
  std::vector<Row> Kept;               // rows of the domains (and the invalid entries) written whole
  std::vector<std::string> Remaining;  // the entries still to sort, in input order
  std::string StartedAt;               // the first run's start from run-info.json; empty when unknown
};

// Compares the rows on disk with what the record's entries make (dedupe as recorded): a domain counts as
// done when it has exactly as many rows as addresses, the invalid entries when all of theirs are there.
// A folder whose run was killed before it made its combined CSV has no rows to keep.
Result<ResumePoint> PlanResume(std::string_view runDir, const RunRecord& record);

}  // namespace mx
