#pragma once
// The sorting run: normalises a list, groups its addresses by domain, resolves and classifies every
// domain once on a pool of workers, merges each domain's rows into the row list and the live counts (the
// worker that made them, one domain at a time) and hands their text to one writer task for the live
// files; at the end the live writer's final export runs.
//
// Lifetime: NewRun makes a run; Start is called once; the run then ends by finishing every domain or by
// Cancel. Destroying a run that is still going cancels it and waits for it to end (so never destroy it
// from its own log callback). A run is used once.
// Thread-safety: every member function may be called from any thread at any time. The query functions
// (RowCount, RowAt, Rows, LiveCounts) hold the run's shared lock only for a lookup or a snapshot. The
// counters may be read at any time; Final, FinalErr, RunErr and WriteErr are settled once Wait() has returned
// or Finished() is true. The log callback is called from the run, worker and writer tasks, one line at
// a time per call but possibly from several threads at once; it must be thread-safe and must not throw.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mx/dns/resolver.h"
#include "mx/error.h"
#include "mx/export/export.h"
#include "mx/export/row.h"
#include "mx/rules/classify.h"
#include "mx/run/live_writer.h"
#include "mx/run/plan.h"
#include "mx/run/row_store.h"
#include "mx/task/context.h"
#include "mx/text/text_hash.h"

namespace mx {

// Receives one log line: level "info", "warn" or "error", and the message.
using RunLog = std::function<void(std::string_view level, std::string_view message)>;

struct RunInput {
  std::vector<std::string> Emails;  // raw entries in input order; released once planned
  bool Dedupe = false;
  int Workers = 10;                             // NewRun makes 0 or less into 10
  std::shared_ptr<const ClassifyOptions> Opts;  // null reads as no rules
  std::shared_ptr<DomainResolver> Resolver;     // REQUIRES: not null
  std::shared_ptr<LiveWriter> Writer;           // null: nothing is saved and Final stays null
  RunLog Log;                                   // null: lines are dropped
  // Entries shared with their owner and only read (the window keeps its loaded list for the next Start);
  // they come before Emails, and the run lets them go once planned.
  std::shared_ptr<const std::vector<std::string>> SharedEmails = nullptr;
};

inline constexpr int kDefaultWorkers = 10;
// Lookups parked at once per worker, at most (and within the resolver's room for lookups).
inline constexpr size_t kParkedPerWorker = 64;
// How often the writer task takes the rows merged since it last looked, and how often it flushes the live
// files: rows reach the files' buffers this soon after their merge, without a wake-up of the writer per
// domain.
inline constexpr std::chrono::milliseconds kWriteInterval{20};
inline constexpr std::chrono::milliseconds kFlushInterval{500};
// Rows merged between two returns of the heap's free pages to the system, at most one per flush.
inline constexpr size_t kTrimRows = 1 << 20;
// The most rows the writer task encodes and writes at once.
inline constexpr size_t kWriteSlice = 1 << 16;
inline constexpr std::chrono::milliseconds kPausePoll{80};

struct LiveCountsSnapshot {
  std::vector<Count> Counts;  // largest first; equal counts in order of first appearance; Pct is 0
  int64_t Version = 0;        // grows by one per merged batch
};

class Run {
 public:
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run();

  // Records the start time and starts the run task. Returns at once. REQUIRES: called once.
  void Start();

  // Workers take no new domain while paused; domains being resolved carry on.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  bool Paused() const { return paused_; }

  // Lifts a pause and cancels the lookups in flight; domains not completed give no rows. Idempotent.
  void Cancel();
  bool Cancelled() const { return cancelled_; }

  bool Finished() const { return finished_; }
  // Blocks until the run has ended (finalisation included). REQUIRES: Start was called.
  void Wait() const;
  // Like Wait, for at most the given time; true when the run has ended.
  bool WaitFor(std::chrono::milliseconds timeout) const;

  size_t RowCount() const;
  // The row at index, or nullopt outside 0 .. RowCount() - 1.
  std::optional<Row> RowAt(size_t index) const;
  // The rows so far, without copying them: a prefix of the final list that stays valid while held (the
  // rows sit in one block reserved for the whole run, see row_store.h).
  RowSnapshot Rows() const;
  LiveCountsSnapshot LiveCounts() const;

  // The worker count after the default was applied, and the number of worker tasks the run started (the
  // lookups kept in flight when the resolver needs no thread per lookup).
  int Workers() const { return workers_; }
  int WorkerTasks() const { return workerTasks_; }
  std::chrono::system_clock::time_point StartedAt() const { return startedAt_; }
  // The first live-save error, if any.
  std::optional<Error> WriteErr() const;

  std::atomic<int64_t> Total{0};         // rows the run produces unless cancelled; set once
  std::atomic<int64_t> Done{0};          // rows merged and handed to the live writer
  std::atomic<int64_t> DomainsTotal{0};  // set once
  std::atomic<int64_t> DomainsDone{0};   // domains whose rows were queued
  std::atomic<int64_t> Panics{0};        // domains whose processing failed unexpectedly

  std::shared_ptr<ExportResult> Final;  // the final export; null without a writer or on its failure
  std::optional<Error> FinalErr;        // the final export's error
  // Set when the run could not do its work (its tasks could not all be started, memory ran out): the
  // run ended early, neither complete nor cancelled; the rows so far are exported and the status file
  // says "failed".
  std::optional<Error> RunErr;

  // Where the run's time went: planning (normalising and grouping), the live phase (lookups, rows merged
  // and saved live) and the final export. Settled like Final.
  struct PhaseTimes {
    std::chrono::nanoseconds Plan{}, Live{}, Final{};
  };
  PhaseTimes Phases;
  // Lookups the resolver parked (a query long unanswered) so that others took their places, and the most
  // parked at once. Settled like Final.
  int64_t LookupsParked = 0;
  int64_t ParkedPeak = 0;

 private:
  explicit Run(RunInput in);
  friend std::shared_ptr<Run> NewRun(RunInput in);
  friend std::shared_ptr<Run> EndedRun(std::vector<Row> rows);

  void run();
  void fail(const std::string& what);  // run task only: records RunErr and stops the workers
  void worker(plan& p);
  // Keeps `inFlight` lookups going on the resolver's own threads, each ended lookup starting the next.
  void lookUpAsync(plan& p, size_t inFlight);
  std::optional<std::vector<Row>> processDomain(const Context& ctx, const std::string& domain,
                                                std::span<PackedText> addresses);
  // The domain's rows from its lookup outcome; a failure of the classification gives TW-E902 rows.
  std::vector<Row> classifyRows(const std::string& domain, const DNSResult& result, std::span<PackedText> addresses);
  std::vector<Row> panicRows(const std::string& domain, std::span<PackedText> addresses, const std::string& failure);
  // Merges one domain's rows into the row list and the live counts; the writer task takes them from the
  // row list for the live files (the rows never move once appended), so a thousand workers never queue
  // behind one task that would merge and write for all of them. A delivery that finds another merging
  // leaves its rows to that one, so that busy workers merge in batches instead of queueing on the lock.
  void deliver(std::vector<Row> rows);
  void merge(std::vector<std::vector<Row>>& batches);
  // Saves the rows merged since it last looked, every kWriteInterval, until endLive; flushes on its tick.
  void writerLoop();
  void endLive();
  void noteWriteErr(const Result<void>& r);
  void log(std::string_view level, std::string_view message) const;

  RunInput in_;
  const int workers_;
  Context ctx_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> finished_{false};
  std::atomic<size_t> nextDomain_{0};
  std::atomic<int> workerTasks_{0};
  std::chrono::system_clock::time_point startedAt_;  // written by Start before the run task exists
  std::chrono::steady_clock::time_point startedSteady_;

  std::mutex deliverMu_;  // one merge at a time, so rows and live files keep one order
  std::mutex pendingMu_;
  std::vector<std::vector<Row>> pending_;  // delivered, not merged yet; guarded by pendingMu_
  mutable std::shared_mutex mu_;
  RowStore rows_;  // guarded by mu_; appended under deliverMu_ too
  // Looked up by the key's view, so that a domain whose provider is counted already allocates nothing.
  std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> live_;  // guarded by mu_
  std::vector<std::string> liveKeys_;                                         // guarded by mu_
  std::atomic<int64_t> liveVer_{0};

  std::mutex writerMu_;
  std::condition_variable writerCv_;
  bool liveOver_ = false;  // the live phase has ended; guarded by writerMu_

  mutable std::mutex errMu_;
  std::optional<Error> writeErr_;  // guarded by errMu_

  mutable std::mutex doneMu_;
  mutable std::condition_variable doneCv_;
  bool doneFired_ = false;  // guarded by doneMu_

  std::thread task_;
};

// A run in the created state: nothing started. workers of 0 or less become 10.
// A run in the created state: nothing is started.
std::shared_ptr<Run> NewRun(RunInput in);

// A run that has ended holding these rows, in this order, as an earlier run read back from its folder is
// shown: its rows, live counts, Total and Done as the rows give them; never started, not cancelled, no
// final export (Final null) and no errors. Start must not be called.
std::shared_ptr<Run> EndedRun(std::vector<Row> rows);

}  // namespace mx
