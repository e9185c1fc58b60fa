/*
 * Collects the entries a sort works on, from one of three places: a recorded run being resumed,
 * the unanswered rows of an earlier run, or the lists on the command line. gatherInput picks the
 * place, and the helpers fill a SortInput or print a message and return an exit code as the error.
 * That code can also be success, when a retry finds nothing to do. List files are kept without
 * their entries, which move into one common list.
 */
#include "cli/sort_input.h"

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/sort_report.h"
#include "mx/error_codes.h"
#include "mx/run/sort_text.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace cli {

namespace {

// Moves a list of entries onto the end of another; the first list is taken whole, never copied.
void appendEntries(std::vector<std::string>& to, std::vector<std::string> more) {
  if (to.empty()) {
    to = std::move(more);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Reads the lists: files first, in the order given; then the pasted text of standard input.
std::expected<void, int> readLists(const SortOptions& o, SortInput& in) {
  std::string pasted;
  bool stdinTaken = false;
  for (const auto& path : o.Files) {
    if (path == "-") {
      // Standard input is read to its end the first time, so a second '-' would have nothing left.
      if (stdinTaken) return std::unexpected(usageError("sort", "'-' given twice"));
      stdinTaken = true;
      // Only held for now: '-' may stand anywhere among the files, but its entries go in after
      // theirs.
      pasted = platform::readAllStdin();
      continue;
    }
    auto p = readListFile("sort", path, o.Choice);
    if (!p) return std::unexpected(p.error());
    // Taken while the preview is still whole, before its entries and then the preview itself are
    // moved away.
    in.Sources.push_back(entrySource(path, *p));
    appendEntries(in.Entries, mx::CollectEmails(std::move(p->Emails), ""));
    p->Emails.clear();
    in.Files.push_back({path, std::move(*p)});
  }
  // Checked once all files are read, as the kinds are unknown until then. Standard input adds no
  // kind, so "--column C -" is refused.
  std::vector<ListKind> kinds;
  for (const ListFile& f : in.Files) kinds.push_back({f.Path, f.Read.Kind});
  if (const std::optional<int> refused = refuseUnusedChoice("sort", o.Choice, kinds)) return std::unexpected(*refused);
  if (stdinTaken) {
    in.Sources.emplace_back("standard input");
    appendEntries(in.Entries, mx::CollectEmails({}, mx::decodeText(std::move(pasted))));
  }
  return {};
}

// The list files of a resumed sort, read again for their annotated copies.
std::expected<std::vector<ListFile>, int> recordedFiles(const mx::RunRecord& r) {
  std::vector<ListFile> files;
  for (const mx::RunSource& src : r.Sources) {
    // Uses the recorded columns and sheet, so the file is read as the first run read it.
    auto p = readListFile("sort", src.Path, mx::ListChoice{src.Columns, src.AllAddressColumns, src.Sheet});
    if (!p) return std::unexpected(p.error());
    p->Emails.clear();
    files.push_back({src.Path, std::move(*p)});
  }
  return files;
}

// The addresses of a run folder whose domains got no DNS answer, in row order.
std::expected<std::vector<std::string>, int> unansweredEntries(const std::string& runDir) {
  auto rows = mx::ReadCombinedRows(platform::absolutePath(runDir));
  if (!rows) return std::unexpected(failWith(mx::kListUnreadable, runDir + ": " + rows.error().message));
  std::vector<std::string> entries = mx::UnansweredAddresses(*rows);
  if (entries.empty()) {
    printOut("Every domain of " + runDir + " got a DNS answer; nothing to retry.\n");
    // Success travels as the error value: the caller stops and exits with 0.
    return std::unexpected(kExitOK);
  }
  return entries;
}

// The entries left to sort in the run folder being resumed, and the rows it keeps.
std::expected<void, int> planResume(const SortOptions& o, const mx::RunRecord& record, SortInput& in) {
  // Needs o.ResumeDir, which is set whenever sortSettings has filled in the record.
  const std::string dir = platform::absolutePath(*o.ResumeDir);
  auto point = mx::PlanResume(dir, record);
  if (!point)
    return std::unexpected(
        failWith(mx::kListUnreadable, *o.ResumeDir + " cannot be resumed: " + point.error().message));
  // Counts the whole recorded list: with 1,000 entries recorded and 400 left, the report still
  // says 1,000 read.
  in.EntriesRead = static_cast<int64_t>(record.Entries.size());
  if (o.Annotate) {
    auto recorded = recordedFiles(record);
    if (!recorded) return std::unexpected(recorded.error());
    in.Files = std::move(*recorded);
  }
  // Has to be a copy made here, because the rows themselves move into the resume target below.
  in.Kept = point->Kept;
  in.Entries = std::move(point->Remaining);
  if (!o.JSON)
    printErr("Resuming " + dir + ": " + mx::commas64(static_cast<int64_t>(in.Kept.size())) + " rows kept, " +
             mx::commas64(static_cast<int64_t>(in.Entries.size())) + " entries left to sort.\n");
  in.Resume = mx::ResumeTarget{dir, std::move(point->Kept), std::move(point->StartedAt)};
  return {};
}

}  // namespace

std::expected<SortInput, int> gatherInput(const SortOptions& o, const SortSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  SortInput in;
  if (settings.Record) {
    if (auto r = planResume(o, *settings.Record, in); !r) return std::unexpected(r.error());
  } else if (o.RetryDir) {
    auto entries = unansweredEntries(*o.RetryDir);
    if (!entries) return std::unexpected(entries.error());
    in.Entries = std::move(*entries);
  } else if (auto r = readLists(o, in); !r) {
    return std::unexpected(r.error());
  }
  // A resumed run already has its count; here Entries would give only what is left.
  if (!settings.Record) in.EntriesRead = static_cast<int64_t>(in.Entries.size());
  in.ReadTime = std::chrono::steady_clock::now() - start;
  return in;
}

}  // namespace cli
