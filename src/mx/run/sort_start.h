#pragma once
// The start of a sort, shared by the Sort page and the command line: gathering the entries of a file and
// a paste, then finding the results root, creating the run folder, opening the live writer, compiling the
// rules and making the resolver. Each failure carries the error code and the context it is reported with.
//
// Free functions; any thread. PrepareSort touches the file system only (no DNS); StartSort also starts
// the run. The caller reports a failure (apperr::Report) and shows its code.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mx/config/settings.h"
#include "mx/dns/resolver.h"
#include "mx/input/parse.h"
#include "mx/rules/classify.h"
#include "mx/rules/providers.h"
#include "mx/run/live_writer.h"
#include "mx/run/results_folder.h"
#include "mx/run/resume.h"
#include "mx/run/run.h"

namespace mx {

// The file's entries (empty when no file is loaded), then those EmailsFromPaste reads from the paste
// text trimmed of Unicode white space (when that is not empty). The file's entries are taken by value:
// a caller that no longer needs its preview moves them in, so a large list is never held twice.
std::vector<std::string> CollectEmails(std::vector<std::string> fileEntries, std::string_view pasteText);

struct SortStartFailure {
  std::string Code;     // "TW-E502" or "TW-E403"
  std::string Context;  // "results root", "create run dir" or "live writer"; empty for TW-E502
  std::string Detail;   // the reason or the system's text
};

// A run folder to continue instead of a new one (see resume.h): its kept rows go to the live writer
// first and into the final export.
struct ResumeTarget {
  std::string RunDir;
  std::vector<Row> Kept;
  std::string StartedAt;
};

struct SortRequest {
  std::vector<std::string> Entries;
  // Entries before Entries, shared with their owner and only read (the window's loaded list); null: none.
  std::shared_ptr<const std::vector<std::string>> SharedEntries;
  Settings RunSettings;                                 // a copy; clamped by PrepareSort
  std::shared_ptr<const std::vector<Provider>> Active;  // the active built-in list; null counts as empty
  std::string ExeDir;
  std::string DocumentsDir;
  std::chrono::system_clock::time_point Now = std::chrono::system_clock::now();
  DirProbe Probe;                         // replaces CanWriteDir when set (tests)
  std::vector<std::string> DoHEndpoints;  // replaces the public DNS-over-HTTPS services when not empty
  std::optional<ResumeTarget> Resume;     // set: no new folder, and no entries left is no failure
  // Written into a new run folder right after its status file, before any file of rows, so that a folder
  // that holds rows can be resumed (a resumed folder keeps the record it has). Its entries are the
  // request's, lent to it for the write.
  std::optional<RunRecord> Record;
};

struct PreparedSort {
  std::vector<std::string> Entries;
  std::shared_ptr<const std::vector<std::string>> SharedEntries;  // before Entries, only read
  Settings RunSettings;                                           // clamped
  ResultsRoot Root;  // Root.Message is the notice of a fallback folder, empty when none
  std::string RunDir;
  std::shared_ptr<LiveWriter> Writer;
  std::shared_ptr<const ClassifyOptions> Options;
  std::shared_ptr<Resolver> DNS;
  std::optional<Error> RecordErr;  // the record could not be written: the run goes on, but cannot be resumed
};

// The resolver settings of a (clamped) settings record.
ResolverConfig ResolverConfigFor(const Settings& s);

// No entries, shared or not: TW-E502 (unless resuming). No results root: TW-E403 "results root" with the reason. The
// run folder or the live writer cannot be made: TW-E403 "create run dir" / "live writer" with the system's text.
std::expected<PreparedSort, SortStartFailure> PrepareSort(SortRequest req);

struct StartedSort {
  PreparedSort Prepared;         // Entries are handed to the run
  std::shared_ptr<Run> Current;  // started
};

// NewRun from the prepared entries (handed over), de-duplication flag, worker count, rules, resolver,
// live writer and log, and Start. The run is going when this returns.
std::shared_ptr<Run> StartPrepared(PreparedSort& p, RunLog log);

// PrepareSort, then StartPrepared.
std::expected<StartedSort, SortStartFailure> StartSort(SortRequest req, RunLog log);

}  // namespace mx
