#include "mx/run/run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "mx/error_codes.h"
#include "mx/text/jsstr.h"

namespace mx {
namespace {

// Closes the queue when the run task leaves its scope by any path, so that the writer task can end and
// be joined.
template <typename Queue>
struct closeOnExit {
  Queue& queue;
  ~closeOnExit() { queue.Close(); }
};

const ClassifyOptions& noRules() {
  static const ClassifyOptions none;
  return none;
}

// Normalising is the one heavy step of planning; it gets as many threads as the run has workers, up to
// the machine's cores.
int planThreads(int workers) {
  const auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(workers, cores);
}

ClassRef panicClass(const std::string& domain) {
  auto c = std::make_shared<Class>();
  c->Domain = domain;
  c->Provider = std::string(kLabelDNSError);
  c->Classification = std::string(kLabelDNSError);
  c->Error = kTaskFailed;
  c->Status = "error";
  return c;
}

}  // namespace

std::shared_ptr<Run> NewRun(RunInput in) {
  return std::shared_ptr<Run>(new Run(std::move(in)));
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

size_t Run::RowCount() const {
  std::shared_lock lock(mu_);
  return rows_.size();
}

std::optional<Row> Run::RowAt(size_t index) const {
  std::shared_lock lock(mu_);
  if (index >= rows_.size()) return std::nullopt;
  return rows_.At(index);
}

RowSnapshot Run::Rows() const {
  std::shared_lock lock(mu_);
  return rows_.Snapshot();
}

LiveCountsSnapshot Run::LiveCounts() const {
  LiveCountsSnapshot out;
  {
    std::shared_lock lock(mu_);
    out.Counts.reserve(liveKeys_.size());
    for (const std::string& key : liveKeys_) out.Counts.push_back(Count{key, live_.at(key), 0});
    out.Version = liveVer_;
  }
  std::stable_sort(out.Counts.begin(), out.Counts.end(),
                   [](const Count& a, const Count& b) { return a.Count > b.Count; });
  return out;
}

std::optional<Error> Run::WriteErr() const {
  std::lock_guard lock(errMu_);
  return writeErr_;
}

void Run::log(std::string_view level, std::string_view message) const {
  if (in_.Log) in_.Log(level, message);
}

void Run::run() {
  using Clock = std::chrono::steady_clock;
  auto phaseStart = Clock::now();
  auto endPhase = [&phaseStart](std::chrono::nanoseconds& into) {
    const auto now = Clock::now();
    into = now - phaseStart;
    phaseStart = now;
  };
  plan p = buildPlan(std::move(in_.Emails), in_.Dedupe, planThreads(workers_));
  in_.Emails = {};
  const auto planned = static_cast<int64_t>(p.addressCount());
  const auto invalidCount = static_cast<int64_t>(p.invalid.size());
  {
    // Room for every row the run can give, so that rows never move while readers hold snapshots.
    std::unique_lock lock(mu_);
    rows_ = RowStore(static_cast<size_t>(invalidCount + planned));
  }
  Total = invalidCount + planned;
  DomainsTotal = static_cast<int64_t>(p.domains.size());
  log("info", "Starting classification: " + std::to_string(planned) + " valid unique, " + std::to_string(invalidCount) +
                  " invalid, " + std::to_string(p.domains.size()) + " domains to resolve.");
  endPhase(Phases.Plan);

  {
    BoundedQueue<SaveJob> saves(kBatchQueueCapacity);
    std::jthread writer([&] { writerLoop(saves); });
    closeOnExit<BoundedQueue<SaveJob>> closer{saves};
    if (!p.invalid.empty()) {
      std::vector<Row> invalid;
      invalid.reserve(p.invalid.size());
      for (const std::string& entry : p.invalid)
        invalid.push_back(Row{std::string(jsTrim(entry)), InvalidEntryClass()});
      deliver(saves, std::move(invalid));
    }
    const size_t count = std::min(p.domains.size(), static_cast<size_t>(workers_));
    if (count > 0 && in_.Resolver->ResolvesAsync(ctx_)) {
      workerTasks_ = static_cast<int>(count);
      lookUpAsync(p, saves, count);
    } else {
      std::vector<std::jthread> workers;
      try {
        workers.reserve(count);
        for (size_t i = 0; i < count; ++i) workers.emplace_back([&] { worker(p, saves); });
      } catch (const std::exception& e) {
        // Fewer workers than asked would be a different run than the one asked for: stop those started.
        fail(std::string("could not start ") + std::to_string(count) + " worker tasks (" +
             std::to_string(workers.size()) + " started): " + e.what());
      }
      workerTasks_ = static_cast<int>(workers.size());
    }  // every worker has ended here
    WriterWaits = static_cast<int64_t>(saves.WaitedPushes());
  }  // the queue is closed, then the writer has drained it and ended
  endPhase(Phases.Live);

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
  endPhase(Phases.Final);
  if (failed_) return;
  log("info", std::string(Cancelled() ? "Cancelled" : "Finished") + ": " + std::to_string(RowCount()) + " results in " +
                  durationText(std::chrono::steady_clock::now() - startedSteady_) + ".");
}

void Run::worker(plan& p, BoundedQueue<SaveJob>& saves) {
  // The worker's own token: lookups register their wake-ups here, not on the run's token that every
  // worker shares, and a cancel still reaches them through the link.
  const Context ctx = ctx_.WithCancel();
  for (;;) {
    if (cancelled_ || failed_) return;
    while (paused_ && !cancelled_ && !failed_) ctx_.WaitFor(kPausePoll);  // a cancel wakes the wait at once
    if (cancelled_ || failed_) return;
    const size_t i = nextDomain_.fetch_add(1);
    if (i >= p.domains.size()) return;
    // Each index is taken by one worker only, so its addresses are this worker's to move.
    std::vector<std::string> addresses;
    addresses.reserve(p.size(i));
    p.takeMembers(i, [&](std::string& a) { addresses.push_back(std::move(a)); });
    std::optional<std::vector<Row>> rows = processDomain(ctx, p.domains[i], addresses);
    if (!rows) return;
    deliver(saves, std::move(*rows));
    ++DomainsDone;
  }
}

void Run::lookUpAsync(plan& p, BoundedQueue<SaveJob>& saves, size_t inFlight) {
  const Context ctx = ctx_.WithCancel();
  std::mutex mu;
  std::condition_variable idle;
  size_t flying = 0;  // guarded by mu
  auto park = [&] {
    std::lock_guard lock(mu);
    if (--flying == 0) idle.notify_all();
  };
  // Starts the next domain's lookup in the place of one that ended, or gives the place up while the run
  // is paused, stopping or has no domain left.
  std::function<void()> next = [&] {
    if (cancelled_ || failed_ || paused_) return park();
    const size_t i = nextDomain_.fetch_add(1);
    if (i >= p.domains.size()) return park();
    in_.Resolver->ResolveAsync(ctx, p.domains[i], [&, i](DNSResult result) {
      try {
        if (!ctx.Done()) {
          // Each index is taken by one lookup only, so its addresses are this one's to move.
          std::vector<std::string> addresses;
          addresses.reserve(p.size(i));
          p.takeMembers(i, [&](std::string& a) { addresses.push_back(std::move(a)); });
          deliver(saves, classifyRows(p.domains[i], result, addresses));
          ++DomainsDone;
        }
      } catch (const std::exception& e) {
        fail(e.what());
      } catch (...) {
        fail("unknown failure");
      }
      next();
    });
  };
  for (;;) {
    {
      std::lock_guard lock(mu);
      flying = inFlight;
    }
    for (size_t k = 0; k < inFlight; ++k) next();
    {
      std::unique_lock lock(mu);
      idle.wait(lock, [&] { return flying == 0; });
    }
    if (cancelled_ || failed_ || nextDomain_ >= p.domains.size()) return;
    while (paused_ && !cancelled_ && !failed_) ctx_.WaitFor(kPausePoll);  // a cancel wakes the wait at once
  }
}

std::optional<std::vector<Row>> Run::processDomain(const Context& ctx, const std::string& domain,
                                                   std::span<std::string> addresses) {
  DNSResult result;
  try {
    result = in_.Resolver->Resolve(ctx, domain);
  } catch (const std::exception& e) {
    return panicRows(domain, addresses, *e.what() ? e.what() : "unknown failure");
  } catch (...) {
    return panicRows(domain, addresses, "unknown failure");
  }
  if (ctx.Done()) return std::nullopt;
  return classifyRows(domain, result, addresses);
}

std::vector<Row> Run::classifyRows(const std::string& domain, const DNSResult& result,
                                   std::span<std::string> addresses) {
  std::string failure;
  try {
    std::vector<Row> batch;
    batch.reserve(addresses.size());
    ClassRef c = ClassifyDomain(domain, &result, in_.Opts ? *in_.Opts : noRules());
    for (std::string& address : addresses) batch.push_back(Row{std::move(address), c});  // reserved: no throw
    return batch;
  } catch (const std::exception& e) {
    failure = *e.what() ? e.what() : "unknown failure";
  } catch (...) {
    failure = "unknown failure";
  }
  return panicRows(domain, addresses, failure);
}

std::vector<Row> Run::panicRows(const std::string& domain, std::span<std::string> addresses,
                                const std::string& failure) {
  ++Panics;
  log("error",
      std::string(kTaskFailed) + " panic on a domain: " + failure + "\n");  // no stack trace on this platform layer
  ClassRef c = panicClass(domain);
  std::vector<Row> batch;
  batch.reserve(addresses.size());
  for (std::string& address : addresses) batch.push_back(Row{std::move(address), c});
  return batch;
}

void Run::deliver(BoundedQueue<SaveJob>& saves, std::vector<Row> rows) {
  {
    std::lock_guard lock(pendingMu_);
    pending_.push_back(std::move(rows));
  }
  std::vector<std::vector<Row>> batches;
  for (;;) {
    std::unique_lock merging(deliverMu_, std::try_to_lock);
    if (!merging.owns_lock()) return;  // the one merging now takes these rows too
    {
      std::lock_guard lock(pendingMu_);
      std::swap(batches, pending_);
    }
    if (!batches.empty()) merge(saves, batches);
    batches.clear();
    merging.unlock();
    // Rows left while this merge held the lock are merged here, by the last one to hold it.
    std::lock_guard lock(pendingMu_);
    if (pending_.empty()) return;
  }
}

void Run::merge(BoundedQueue<SaveJob>& saves, std::vector<std::vector<Row>>& batches) {
  SaveJob job;
  size_t added = 0;
  {
    std::unique_lock lock(mu_);
    job.first = rows_.size();
    // A batch is one domain, so its rows share one Class: the key is looked up once per run of rows.
    const Class* last = nullptr;
    int64_t* slot = nullptr;
    for (std::vector<Row>& rows : batches) {
      const std::span<const Row> appended = rows_.Append(rows);
      added += appended.size();
      for (const Row& row : appended) {
        if (!slot || row.C.get() != last) {
          last = row.C.get();
          const std::string_view key = SummaryKey(classOf(row));
          auto it = live_.find(key);
          if (it == live_.end()) {
            it = live_.emplace(std::string(key), 0).first;
            liveKeys_.push_back(it->first);
          }
          slot = &it->second;
        }
        ++*slot;
      }
    }
    if (in_.Writer) job.block = rows_.Snapshot();
  }
  ++liveVer_;
  if (in_.Writer) saves.Push(std::move(job));
  Done += static_cast<int64_t>(added);
}

void Run::writerLoop(BoundedQueue<SaveJob>& saves) {
  using Clock = std::chrono::steady_clock;
  auto tick = Clock::now() + kFlushInterval;
  bool dirty = false;
  auto onTick = [&] {
    const auto now = Clock::now();
    tick += kFlushInterval;
    if (tick <= now) tick = now + kFlushInterval;  // ticks missed while busy are not made up
    if (in_.Writer && dirty) {
      noteWriteErr(in_.Writer->Flush());
      dirty = false;
    }
  };
  std::vector<SaveJob> taken;
  for (;;) {
    // A due tick goes first, so that a steady stream of batches cannot hold back the flush.
    if (Clock::now() >= tick) onTick();
    taken.clear();
    switch (saves.PopAllUntil(taken, tick)) {
      case BoundedQueue<SaveJob>::Outcome::Item:
        for (const SaveJob& job : taken) {
          noteWriteErr(in_.Writer->WriteRows(job.block.rows().subspan(job.first)));
          dirty = true;
          if (Clock::now() >= tick) onTick();
        }
        break;
      case BoundedQueue<SaveJob>::Outcome::Timeout:
        onTick();
        break;
      case BoundedQueue<SaveJob>::Outcome::Closed:
        if (in_.Writer && dirty) noteWriteErr(in_.Writer->Flush());
        return;
    }
  }
}

void Run::noteWriteErr(const Result<void>& r) {
  if (r) return;
  {
    std::lock_guard lock(errMu_);
    if (writeErr_) return;
    writeErr_ = r.error();
  }
  log("warn", "Live save error: " + r.error().message);
}

std::string durationText(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const int64_t ns = d.count();
  const int64_t half = 500'000'000;
  int64_t secs = (ns >= 0 ? ns + half : ns - half) / 1'000'000'000;
  std::string out;
  if (secs < 0) {
    out = "-";
    secs = -secs;
  }
  const int64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s) + "s";
  return out;
}

}  // namespace mx
