#pragma once
// The annotated copies a sort makes of its list files, beside its run's files, and what is said of each:
// one implementation for the command line's --annotate and the Sort page's check box.
//
// Free functions; any thread. They read the list files and write into the folder named.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/export/annotate.h"
#include "mx/export/row.h"
#include "mx/input/parse.h"

namespace mx {

// A list file a sort read, as it read it.
struct AnnotateSource {
  std::string Path;               // read again for its copy
  std::string Shown;              // how a note names it
  const Preview* Read = nullptr;  // the preview the run was given (its entries are not used); REQUIRES: not null
};

struct AnnotateOutcome {
  std::optional<AnnotatedCopy> Copy;  // the copy made
  std::string Note;                   // why there is no copy, or what the copy left out; empty when all went well
  bool Failed = false;                // a copy that could be made was not
};

// The copies of the files in order, from the sort's rows (all of them, a resumed run's kept rows first)
// with its de-duplication flag, written into dir. A plain text list gets no copy and a note, not a failure.
// REQUIRES: the previews outlive the call.
std::vector<AnnotateOutcome> AnnotateLists(std::span<const AnnotateSource> files, std::span<const Row> rows,
                                           bool dedupe, std::string_view dir);

// "<what> is a plain list without columns to keep; no copy."
std::string PlainListNote(std::string_view what);

}  // namespace mx
