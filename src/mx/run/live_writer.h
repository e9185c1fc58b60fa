#pragma once
// Live saving of a sorting run into its run folder: the combined CSV, per export group a text file of
// addresses and a CSV file of rows (all kept open and buffered for the whole run), and "run-info.json",
// which says whether the run is still going. Finalize closes the files and runs the final export.
//
// Thread-safety: every operation takes the writer's one mutex, so any thread may call it; during a run
// only the run's writer task calls WriteRows and Flush, and the run task calls Finalize once at the end.
// After Finalize every operation does nothing. Destroying an open writer closes its files.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mx/error.h"
#include "mx/export/buffered_writer.h"
#include "mx/export/export.h"
#include "mx/export/row.h"
#include "mx/text/text_hash.h"
#include "platform/fs.h"

namespace mx {

inline constexpr std::string_view kRunInfoName = "run-info.json";

// How a run ended, as the final status file says it: "complete", "cancelled" or "failed" (the run could
// not do its work; "cancelled" is then false).
enum class RunEnd { Complete, Cancelled, Failed };

// Rows as the live files take them: the combined CSV's lines, and per run of rows of one export group the
// group's key with its text-file lines and CSV lines. Encoding is the costly part of live saving and needs
// no lock, so WriteRows encodes a batch before it takes the writer's.
struct EncodedRows {
  struct Group {
    size_t csvEnd = 0;   // this group's CSV lines end here in text (they begin where the previous ended)
    size_t txtEnd = 0;   // the same for its text-file lines; none: no text file is needed for this group
    size_t keyEnd = 0;   // its key, ExportGroupKey of the rows' Class, ends here
    int64_t rowEnd = 0;  // rows up to this one are in the groups so far
  };
  // Every CSV line in order, then every trimmed non-blank address with a LF, then the groups' keys.
  std::string text;
  std::vector<Group> groups;
  size_t csvSize = 0, txtSize = 0;

  std::string_view csv(size_t begin, size_t end) const { return std::string_view(text).substr(begin, end - begin); }
  std::string_view txt(size_t begin, size_t end) const { return csv(csvSize + begin, csvSize + end); }
  std::string_view key(size_t g) const {
    const size_t begin = g == 0 ? csvSize + txtSize : groups[g - 1].keyEnd;
    return csv(begin, groups[g].keyEnd);
  }
};
EncodedRows EncodeRows(std::span<const Row> rows);

// A step of a new run folder's set-up, given the folder's path.
using FolderStep = std::function<void(std::string_view runDir)>;

class LiveWriter {
 public:
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;
  ~LiveWriter();

  // Appends each row to the combined CSV and to its group's files (opened on first use). Only a file
  // that cannot be opened fails here (the rest of the batch is dropped); write errors show at Flush.
  Result<void> WriteRows(std::span<const Row> rows) { return WriteEncoded(EncodeRows(rows)); }
  // WriteRows of rows already encoded. A group whose file cannot be opened fails the call; the groups
  // before it are written, it and those after it are not.
  Result<void> WriteEncoded(const EncodedRows& rows);
  // Hands every buffer to its file (all of them, even after a failure; the combined file's error first),
  // and refreshes run-info.json when the last refresh is more than a second old.
  Result<void> Flush();
  // Closes the files, runs ExportAll(rows, RunDir) and writes the final run-info.json whatever the
  // export gave: its status is "failed" (with the first "error") when a live file could not be opened,
  // written or closed or the export, its workbook included, failed, else as end says. The export's error
  // is returned unchanged. A second call returns a null result, no error.
  Result<std::shared_ptr<ExportResult>> Finalize(std::span<const Row> rows, bool cancelled) {
    return Finalize(rows, cancelled ? RunEnd::Cancelled : RunEnd::Complete);
  }
  Result<std::shared_ptr<ExportResult>> Finalize(std::span<const Row> rows, RunEnd end);

  // The first live file that could not be opened, written, synced or closed, if any.
  std::optional<Error> Failure();

  const std::string RunDir;
  const std::string ProvidersDir;

 private:
  struct fileBuf {
    fileBuf(platform::File file, size_t capacity) : f(std::move(file)), w(f, capacity) {}
    platform::File f;
    BufferedWriter w;
  };
  struct groupFiles {
    fileBuf* txt = nullptr;  // opened when the group's first non-blank address comes
    fileBuf* csv = nullptr;
    std::string key;
  };
  Result<void> openGroup(groupFiles& g, bool wantTxt);  // REQUIRES: mu_ held

  explicit LiveWriter(std::string runDir);
  friend Result<std::shared_ptr<LiveWriter>> NewLiveWriter(std::string_view runDir, const FolderStep& beforeRows);
  friend Result<std::shared_ptr<LiveWriter>> ResumeLiveWriter(std::string_view runDir, std::vector<Row> kept,
                                                              std::string startedAt);

  // The live files of the kept rows, written under temporary names and then renamed over the old ones;
  // the files stay open for appending. On failure the old files are as they were (or, past the renames,
  // each one old or new). REQUIRES: no other thread uses the writer yet.
  Result<void> rebuild(std::span<const Row> kept);
  // The group's file key + ext, opened for appending; withHeader: a new CSV that begins with its header.
  Result<fileBuf*> open(const std::string& key, std::string_view ext, bool withHeader);  // REQUIRES: mu_ held
  void closeHandles();                                                                   // REQUIRES: mu_ held
  std::unexpected<Error> noteFailure(const Error& e);                                    // REQUIRES: mu_ held
  void writeInfo(std::string_view status, int64_t count, const std::optional<bool>& cancelled,
                 std::string_view finishedAt, std::string_view error = {}) const;

  std::unique_ptr<fileBuf> combined_;                                // guarded by mu_
  std::unordered_map<std::string, std::unique_ptr<fileBuf>> files_;  // by folded path; guarded by mu_
  std::unordered_set<std::string> headerDone_;                       // guarded by mu_
  // Each group's files by its key, so that a group met again needs no look-up of its paths.
  std::unordered_map<std::string, groupFiles, TextHash, std::equal_to<>> groups_;  // guarded by mu_
  std::optional<Error> failure_;  // the first live file that failed; guarded by mu_
  int64_t count_ = 0;             // guarded by mu_
  std::string startedAt_;         // set once at creation
  std::vector<Row> kept_;         // rows of an earlier, cut-short run in the same folder; set once at creation
  bool closed_ = false;           // guarded by mu_
  bool staging_ = false;          // files open under their temporary names (rebuild); guarded by mu_
  std::optional<std::chrono::steady_clock::time_point> lastInfo_;  // guarded by mu_
  std::mutex mu_;
};

// Writes the first run-info.json ("running", count 0) in runDir, runs beforeRows (the run's record, say),
// then creates the "providers" folder and the combined CSV holding only its header (replacing any file
// there; a kill or a full disk never leaves it without its header). Each group's CSV is made the same way.
Result<std::shared_ptr<LiveWriter>> NewLiveWriter(std::string_view runDir, const FolderStep& beforeRows = {});

// Continues a run folder whose run was cancelled or cut short: the live files are written afresh from
// the rows kept from it, under temporary names, and put in place of the old ones by renames (files of the
// providers folder that the kept rows do not account for are removed), so that a resume killed at any
// moment leaves each file as it was or as rebuilt, never emptied; then the rows of the new run are
// appended, and Finalize exports the kept rows followed by the rows it is given, as one run would have.
// startedAt is the first run's start (isoNow when empty).
Result<std::shared_ptr<LiveWriter>> ResumeLiveWriter(std::string_view runDir, std::vector<Row> kept,
                                                     std::string startedAt);

}  // namespace mx
