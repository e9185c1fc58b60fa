/*
 * Builds one index from the sort's rows, tries an annotated copy of each list file against it, and
 * turns each result into a copy, a note or a failure.
 */
#include "mx/run/annotate_lists.h"

#include "mx/run/sort_text.h"

namespace mx {

std::string PlainListNote(std::string_view what) {
  return std::string(what) + " is a plain list without columns to keep; no copy.";
}

std::vector<AnnotateOutcome> AnnotateLists(std::span<const AnnotateSource> files, std::span<const Row> rows,
                                           bool dedupe, std::string_view dir) {
  std::vector<AnnotateOutcome> outcomes;
  AnnotateIndex index(rows, dedupe);
  for (const AnnotateSource& f : files) {
    // One outcome per file, added before the attempt, so outcomes[i] belongs to files[i] even when
    // no copy is made.
    AnnotateOutcome& o = outcomes.emplace_back();
    auto copy = AnnotateList(f.Path, *f.Read, index, dir);
    if (copy) {
      // Cut rows leave Failed false: the copy is still handed over, with the note beside it.
      if (copy->CutRows > 0)
        o.Note = f.Shown + ": " + commas64(copy->CutRows) + (copy->CutRows == 1 ? " row holds" : " rows hold") +
                 " cells past column " + commas64(static_cast<int64_t>(kMaxCopyColumns)) +
                 "; the copy leaves them out, so that its added columns end by column XFD.";
      o.Copy = std::move(*copy);
    } else if (f.Read->Kind == "txt") {
      o.Note = PlainListNote(f.Shown);
    } else {
      o.Failed = true;
      o.Note = f.Shown + ": " + copy.error().message;
    }
  }
  return outcomes;
}

}  // namespace mx
