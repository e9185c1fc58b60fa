#include "mx/run/run.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "base/duration_text.h"
#include "mx/text/jsstr.h"

// The run's life and its three phases: planning, the live phase (lookups, merges and the live files,
// in run_lookups.cpp, run_merge.cpp and run_writer.cpp) and the final export, each timed.

namespace mx {
namespace {

// Closes the queue when the run task leaves its scope by any path, so that the writer task can end and
// be joined.
template <typename F>
struct atExit {
  F f;
  ~atExit() { f(); }
};

// Normalising is the one heavy step of planning; it gets as many threads as the run has workers, up to
// the machine's cores.
int planThreads(int workers) {
  const auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(workers, cores);
}

// Measures consecutive phases: each call ends one and starts the next.
class PhaseClock {
 public:
  void end(std::chrono::nanoseconds& into) {
    const auto now = std::chrono::steady_clock::now();
    into = now - start_;
    start_ = now;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

std::shared_ptr<Run> NewRun(RunInput in) {
  return std::shared_ptr<Run>(new Run(std::move(in)));
}

std::shared_ptr<Run> EndedRun(std::vector<Row> rows) {
  std::shared_ptr<Run> r(new Run(RunInput{}));
  const auto count = static_cast<int64_t>(rows.size());
  {
    std::unique_lock lock(r->mu_);
    r->rows_ = RowStore(rows.size());
  }
  std::vector<std::vector<Row>> batch;
  batch.push_back(std::move(rows));
  r->merge(batch);
  r->Total = count;
  r->finished_ = true;
  r->doneFired_ = true;
  return r;
}

Run::Run(RunInput in) : in_(std::move(in)), workers_(in_.Workers <= 0 ? kDefaultWorkers : in_.Workers) {
  in_.Workers = workers_;
}

Run::~Run() {
  Cancel();
  if (task_.joinable()) task_.join();
}

void Run::Start() {
  startedAt_ = std::chrono::system_clock::now();
  startedSteady_ = std::chrono::steady_clock::now();
  task_ = std::thread([this] {
    // The boundary of the run task: a failure that escapes (no thread could be started, memory ran out)
    // is logged, and the run still ends so that no one waits for it forever.
    try {
      run();
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("unknown failure");
    }
    finished_ = true;
    {
      std::lock_guard lock(doneMu_);
      doneFired_ = true;
    }
    doneCv_.notify_all();
  });
}

void Run::fail(const std::string& what) {
  if (!failed_.exchange(true)) {
    RunErr = Error{"sorting run failed: " + what};
    log("error", "Sorting run failed: " + what);
  }
  ctx_.Cancel();
}

void Run::Cancel() {
  cancelled_ = true;
  paused_ = false;
  ctx_.Cancel();
}

void Run::Wait() const {
  std::unique_lock lock(doneMu_);
  doneCv_.wait(lock, [&] { return doneFired_; });
}

bool Run::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(doneMu_);
  return doneCv_.wait_for(lock, timeout, [&] { return doneFired_; });
}

void Run::log(std::string_view level, std::string_view message) const {
  if (in_.Log) in_.Log(level, message);
}

void Run::run() {
  PhaseClock phases;
  plan p = in_.SharedEmails ? buildPlan(*in_.SharedEmails, std::move(in_.Emails), in_.Dedupe, planThreads(workers_))
                            : buildPlan(std::move(in_.Emails), in_.Dedupe, planThreads(workers_));
  in_.Emails = {};
  in_.SharedEmails = nullptr;
  const auto planned = static_cast<int64_t>(p.addressCount());
  const auto invalidCount = static_cast<int64_t>(p.invalid.size());
  {
    // Room for every row the run can give, so that rows never move while readers hold snapshots.
    std::unique_lock lock(mu_);
    rows_ = RowStore(static_cast<size_t>(invalidCount + planned), p.texts);
  }
  Total = invalidCount + planned;
  DomainsTotal = static_cast<int64_t>(p.domains.size());
  log("info", "Starting classification: " + std::to_string(planned) + " valid unique, " + std::to_string(invalidCount) +
                  " invalid, " + std::to_string(p.domains.size()) + " domains to resolve.");
  phases.end(Phases.Plan);

  {
    std::jthread writer;
    if (in_.Writer) writer = std::jthread([&] { writerLoop(); });
    atExit liveOver{[&] { endLive(); }};
    if (!p.invalid.empty()) {
      std::vector<Row> invalid;
      invalid.reserve(p.invalid.size());
      for (const std::string& entry : p.invalid)
        invalid.push_back(Row{std::string(jsTrim(entry)), InvalidEntryClass()});
      deliver(std::move(invalid));
    }
    const size_t count = std::min(p.domains.size(), static_cast<size_t>(workers_));
    if (count > 0 && in_.Resolver->ResolvesAsync(ctx_, count)) {
      workerTasks_ = static_cast<int>(count);
      lookUpAsync(p, count);
    } else {
      std::vector<std::jthread> workers;
      try {
        workers.reserve(count);
        for (size_t i = 0; i < count; ++i) workers.emplace_back([&] { worker(p); });
      } catch (const std::exception& e) {
        // Fewer workers than asked would be a different run than the one asked for: stop those started.
        fail(std::string("could not start ") + std::to_string(count) + " worker tasks (" +
             std::to_string(workers.size()) + " started): " + e.what());
      }
      workerTasks_ = static_cast<int>(workers.size());
    }  // every worker has ended here
  }    // the writer has saved the last rows and ended
  phases.end(Phases.Live);

  p = plan{};
  if (in_.Writer) {
    const RowSnapshot rows = Rows();
    const RunEnd end = failed_ ? RunEnd::Failed : Cancelled() ? RunEnd::Cancelled : RunEnd::Complete;
    auto fin = in_.Writer->Finalize(rows.rows(), end);
    // Closing the live files is a live save too: a failure there is the run's write error.
    if (auto failure = in_.Writer->Failure()) noteWriteErr(std::unexpected(*failure));
    if (fin) {
      Final = std::move(*fin);
    } else {
      FinalErr = fin.error();
      log("warn", "Final export error: " + fin.error().message);
    }
  }
  phases.end(Phases.Final);
  if (failed_) return;
  log("info", std::string(Cancelled() ? "Cancelled" : "Finished") + ": " + std::to_string(RowCount()) + " results in " +
                  base::durationText(std::chrono::steady_clock::now() - startedSteady_) + ".");
}

}  // namespace mx
