#include "mx/run/run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "mx/error_codes.h"

// The live phase's lookups: worker tasks that each resolve one domain at a time, or lookups kept in
// flight on the resolver's own event loops; either way each domain's rows are made here and delivered.

namespace mx {
namespace {

const ClassifyOptions& noRules() {
  static const ClassifyOptions none;
  return none;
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

void Run::worker(plan& p) {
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
    std::vector<PackedText> addresses;
    addresses.reserve(p.size(i));
    p.takeMembers(i, [&](PackedText& a) { addresses.push_back(std::move(a)); });
    std::optional<std::vector<Row>> rows = processDomain(ctx, p.domains[i], addresses);
    if (!rows) return;
    deliver(std::move(*rows));
    ++DomainsDone;
  }
}

void Run::lookUpAsync(plan& p, size_t inFlight) {
  // A lookup parked by the resolver (its query long unanswered) stops holding one of the places: another
  // lookup starts in its place, within the room the resolver's sockets leave beside the places. The
  // callbacks hold only this record and the domain's index, so that handing them over allocates nothing.
  struct places {
    places(Run& r, plan& pl, Context c, size_t limit)
        : run(r), p(pl), ctx(std::move(c)), parkLimit(limit), wasParked(pl.domains.size(), 0) {}

    Run& run;
    plan& p;
    const Context ctx;
    const size_t parkLimit;
    std::mutex mu;
    std::condition_variable idle;
    size_t flying = 0;                        // places in use and parked lookups; guarded by mu
    size_t parked = 0;                        // guarded by mu
    int64_t parkedPeak = 0, parkedTotal = 0;  // guarded by mu
    std::vector<char> wasParked;              // by domain index; guarded by mu

    // The last touch of this record by a lookup's thread: the waiter may leave once flying is 0.
    void release() {
      std::lock_guard lock(mu);
      if (--flying == 0) idle.notify_all();
    }
    // Starts the next domain's lookup in a free place, or gives the place up while the run is paused,
    // stopping or has no domain left.
    void next() {
      if (run.cancelled_ || run.failed_ || run.paused_) return release();
      const size_t i = run.nextDomain_.fetch_add(1);
      if (i >= p.domains.size()) return release();
      run.in_.Resolver->ResolveAsync(
          ctx, p.domains[i], [self = this, i](DNSResult result) { self->ended(i, result); },
          [self = this, i] { return self->parks(i); });
    }
    void ended(size_t i, const DNSResult& result) {
      try {
        if (!ctx.Done()) {
          // Each index is taken by one lookup only, so its addresses are this one's to move.
          std::vector<PackedText> addresses;
          addresses.reserve(p.size(i));
          p.takeMembers(i, [&](PackedText& a) { addresses.push_back(std::move(a)); });
          run.deliver(run.classifyRows(p.domains[i], result, addresses));
          ++run.DomainsDone;
        }
      } catch (const std::exception& e) {
        run.fail(e.what());
      } catch (...) {
        run.fail("unknown failure");
      }
      bool placeGiven;
      {
        std::lock_guard lock(mu);
        placeGiven = wasParked[i] != 0;
        if (placeGiven) --parked;
      }
      if (placeGiven) return release();
      next();
    }
    bool parks(size_t i) {
      {
        std::lock_guard lock(mu);
        if (parked >= parkLimit) return false;
        wasParked[i] = 1;
        ++parked;
        ++flying;  // its place goes on without it
        ++parkedTotal;
        parkedPeak = std::max(parkedPeak, static_cast<int64_t>(parked));
      }
      next();
      return true;
    }
  };
  const size_t room = in_.Resolver->LookupRoom();
  places st(*this, p, ctx_.WithCancel(), std::min(kParkedPerWorker * inFlight, room > inFlight ? room - inFlight : 0));
  for (;;) {
    {
      std::lock_guard lock(st.mu);
      st.flying = inFlight;
    }
    for (size_t k = 0; k < inFlight; ++k) st.next();
    {
      std::unique_lock lock(st.mu);
      st.idle.wait(lock, [&] { return st.flying == 0; });
    }
    if (cancelled_ || failed_ || nextDomain_ >= p.domains.size()) break;
    while (paused_ && !cancelled_ && !failed_) ctx_.WaitFor(kPausePoll);  // a cancel wakes the wait at once
  }
  std::lock_guard lock(st.mu);
  LookupsParked = st.parkedTotal;
  ParkedPeak = st.parkedPeak;
}

std::optional<std::vector<Row>> Run::processDomain(const Context& ctx, const std::string& domain,
                                                   std::span<PackedText> addresses) {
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
                                   std::span<PackedText> addresses) {
  std::string failure;
  try {
    std::vector<Row> batch;
    batch.reserve(addresses.size());
    ClassRef c = ClassifyDomain(domain, &result, in_.Opts ? *in_.Opts : noRules());
    for (PackedText& address : addresses) batch.push_back(Row{std::move(address), c});  // reserved: no throw
    return batch;
  } catch (const std::exception& e) {
    failure = *e.what() ? e.what() : "unknown failure";
  } catch (...) {
    failure = "unknown failure";
  }
  return panicRows(domain, addresses, failure);
}

std::vector<Row> Run::panicRows(const std::string& domain, std::span<PackedText> addresses,
                                const std::string& failure) {
  ++Panics;
  // No stack trace: the logic has no platform's capture of one.
  log("error", std::string(kTaskFailed) + " panic on a domain: " + failure + "\n");
  ClassRef c = panicClass(domain);
  std::vector<Row> batch;
  batch.reserve(addresses.size());
  for (PackedText& address : addresses) batch.push_back(Row{std::move(address), c});
  return batch;
}

}  // namespace mx
