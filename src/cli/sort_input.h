#pragma once
// What a sort is given: the entries of its lists (files first, in the order given, then the text pasted
// on standard input), those left to sort in a resumed run folder, or the unanswered addresses of an
// earlier run for --retry-failed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cli/sort_options.h"
#include "mx/export/row.h"
#include "mx/input/parse.h"
#include "mx/run/sort_start.h"

namespace cli {

// A list file the sort read, kept for its annotated copy.
struct ListFile {
  std::string Path;
  mx::Preview Read;  // without its entries
};

struct SortInput {
  std::vector<std::string> Entries;        // to sort now
  int64_t EntriesRead = 0;                 // all the entries of the lists (a resumed run's whole list)
  std::vector<ListFile> Files;             // the files read (with --annotate only when resuming)
  std::vector<std::string> Sources;        // where the entries came from; empty for a resumed or retried run
  std::optional<mx::ResumeTarget> Resume;  // the run folder continued, with its kept rows
  std::vector<mx::Row> Kept;               // a copy of those rows, for the report
  std::chrono::nanoseconds ReadTime{};     // taken to gather all this
};

// Gathers the input of the sort o asks for. Prints a failure (or, for a retry with nothing to retry, a
// notice) and gives its exit code.
std::expected<SortInput, int> gatherInput(const SortOptions& o, const SortSettings& settings);

}  // namespace cli
