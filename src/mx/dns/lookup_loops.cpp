#include "mx/dns/lookup_loops.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "mx/dns/dnstransport.h"
#include "mx/dns/lookup_steps.h"
#include "mx/dns/udp_pool.h"
#include "platform/poller.h"

namespace mx {
namespace {

using Clock = Context::Clock;
using platform::Socket;

// How often a loop with lookups in flight looks at their contexts (a cancel ends them this soon).
constexpr auto kCancelScan = std::chrono::milliseconds(50);
constexpr std::uint32_t kNone = UINT32_MAX;

struct Request {
  Context ctx;
  std::string domain;
  LookupLoops::Done done;
  LookupLoops::Parked parked;
};

// One query of a pass, to the server at its position in the list (a pass asks each server once, so the
// position is the server's index).
struct Exchange {
  enum class State { Idle, WaitingForSocket, InFlight, OverTCP, Ended };
  State state = State::Idle;
  DNSQuery query;
  std::uint32_t slot = kNone;  // its socket while in flight
  Clock::time_point sentAt, deadline;
};

// One lookup in a loop: its steps, the server pass under way and the pass's queries.
struct Job {
  Context ctx;
  LookupLoops::Done done;
  LookupLoops::Parked parked;  // null once the caller took the lookup as parked
  std::optional<SystemLookup> look;
  std::optional<ServerPass> pass;
  std::vector<Exchange> exchanges;  // by server position
  std::size_t furthest = 0;         // the last position the pass has asked
  std::uint64_t epoch = 0;          // grows with every pass, so that a stale wait for a socket is known
  // Work beside the loop has the job: it moves on when the work is done. A TCP exchange's outcome is
  // left in overTCP, fed to the pass once the job is back on the loop.
  bool beside = false;
  std::optional<WireResult<parsedAnswer>> overTCP;
  std::size_t overTCPAt = 0;
};

struct SocketSlot {
  std::optional<Socket> socket;
  std::size_t server = 0;
  int uses = 0;
  std::uint32_t job = kNone;  // the job whose query to this server is in flight on it
  std::uint64_t generation = 0;
};

// When an exchange in flight on a socket times out, or parks its lookup. Every exchange of a loop has the
// same time-out, so deadlines come in the order queries were sent and a queue serves for them. So it does
// for the park times: they follow each server's round trip, which changes slowly, so one due a moment
// before the one ahead of it waits for that one.
struct Timer {
  Clock::time_point at;
  std::uint32_t slot;
  std::uint64_t generation;
};

// A query built and waiting for a socket.
struct Waiting {
  std::uint32_t job;
  std::size_t position;
  std::uint64_t epoch;  // the job's when it began to wait
};

// A server without a typical reply for this long has become slower: its other replies count again.
constexpr auto kRelearnAfter = std::chrono::seconds(2);

// The smoothed round trip of one server's typical replies (RFC 6298's gain of 1/8): those within twice
// the smoothed time. The others are the slow answers of a few names, which near a run's end are all the
// replies there are and would stretch the time a query waits before it parks; they count only while
// the server has no measurement yet or no typical reply came for kRelearnAfter.
struct RoundTrip {
  Clock::duration smoothed{};
  bool measured = false;
  Clock::time_point lastTypical{};
  void reply(Clock::duration took, Clock::time_point now) {
    const bool typical = measured && took <= 2 * smoothed;
    if (measured && !typical && now - lastTypical < kRelearnAfter) return;
    if (typical || !measured) lastTypical = now;
    smoothed = measured ? smoothed + (took - smoothed) / 8 : took;
    measured = true;
  }
};

}  // namespace

struct LookupLoops::Loop {
  Loop(std::shared_ptr<const LookupSettings> settings, platform::Poller events, std::size_t sockets)
      : cfg(std::move(settings)), poller(std::move(events)), maxOpen(std::max<std::size_t>(1, sockets)) {
    idle.resize(cfg->servers.size());
    trips.resize(cfg->servers.size());
  }
  ~Loop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    poller.wake();
    if (thread.joinable()) thread.join();
  }

  void submit(Request r);
  void run();

  const std::shared_ptr<const LookupSettings> cfg;
  platform::Poller poller;
  const std::size_t maxOpen;
  std::thread thread;
  std::thread::id threadID;

  std::mutex mu;
  std::vector<Request> inbox;          // guarded by mu
  std::vector<std::uint32_t> resumed;  // jobs back from blocking work beside the loop; guarded by mu
  bool stopping = false;               // guarded by mu

 private:
  // Everything below belongs to the loop's thread.
  void start(Request r);
  void advance(std::uint32_t job);
  void resume(std::uint32_t job);
  bool beginExchange(std::uint32_t job, std::size_t position);
  bool send(std::uint32_t job, std::size_t position, std::uint32_t slot);
  void endExchange(std::uint32_t job, std::size_t position, WireResult<parsedAnswer> outcome);
  void failExchange(std::uint32_t job, std::size_t position, const platform::NetError& err);
  void endPass(std::uint32_t job);
  void finish(std::uint32_t job, DNSResult result);
  std::optional<platform::NetResult<std::uint32_t>> socketFor(std::size_t server);
  void giveBack(std::uint32_t slot);
  void close(std::uint32_t slot);
  void readable(std::uint32_t slot);
  void expire(Clock::time_point now);
  void parkDue(Clock::time_point now);
  Clock::duration parkAfter(std::size_t server) const;
  void scanCancelled();
  void serveWaiting();
  void beside(std::uint32_t job, std::function<void(Job&)> work);
  void sweepBeside();
  std::optional<std::chrono::milliseconds> waitLimit(Clock::time_point now) const;

  std::vector<std::unique_ptr<Job>> jobs;
  std::vector<std::uint32_t> freeJobs;
  std::size_t live = 0;
  std::vector<Request> local;  // lookups started from this loop's own callbacks
  std::vector<SocketSlot> slots;
  std::vector<std::uint32_t> freeSlots;
  std::vector<std::vector<std::uint32_t>> idle;  // per server: idle sockets, the most recent last
  std::size_t open = 0;
  std::deque<Waiting> waiting;
  bool socketFreed = false;
  std::deque<Timer> timers;
  std::deque<Timer> parkTimers;
  std::vector<RoundTrip> trips;  // per server
  struct BesideTask {
    std::thread thread;
    std::atomic<bool> over{false};
  };
  std::list<BesideTask> besideTasks;
  std::vector<std::uint64_t> ready;
  std::array<std::uint8_t, kUDPBufferSize> buf{};
  Clock::time_point lastScan{};
};

void LookupLoops::Loop::submit(Request r) {
  if (std::this_thread::get_id() == threadID) {
    local.push_back(std::move(r));
    return;
  }
  {
    std::lock_guard lock(mu);
    inbox.push_back(std::move(r));
  }
  poller.wake();
}

void LookupLoops::Loop::run() {
  std::vector<Request> taken;
  std::vector<std::uint32_t> back;
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (stopping) break;
      std::swap(taken, inbox);
      std::swap(back, resumed);
    }
    for (Request& r : taken) start(std::move(r));
    taken.clear();
    for (std::uint32_t job : back) resume(job);
    if (!back.empty()) sweepBeside();
    back.clear();
    while (!local.empty()) {
      std::swap(taken, local);
      for (Request& r : taken) start(std::move(r));
      taken.clear();
    }
    serveWaiting();

    if (auto r = poller.wait(ready, local.empty() ? waitLimit(Clock::now()) : std::chrono::milliseconds(0)); r)
      for (std::uint64_t token : ready) readable(static_cast<std::uint32_t>(token));
    const auto now = Clock::now();
    expire(now);
    parkDue(now);
    if (live > 0 && now - lastScan >= kCancelScan) {
      lastScan = now;
      scanCancelled();
    }
  }
  // Stopping: every lookup has ended (the owner's promise); what runs beside the loop is waited for.
  for (BesideTask& t : besideTasks) t.thread.join();
  for (SocketSlot& s : slots)
    if (s.socket) poller.forget(*s.socket);
}

std::optional<std::chrono::milliseconds> LookupLoops::Loop::waitLimit(Clock::time_point now) const {
  std::optional<std::chrono::milliseconds> limit;
  auto until = [&](Clock::time_point at) {
    const auto wait = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(at - now));
    limit = std::min(limit.value_or(wait), wait);
  };
  if (!timers.empty()) until(timers.front().at);
  if (!parkTimers.empty()) until(parkTimers.front().at);
  if (live > 0) limit = std::min(limit.value_or(kCancelScan), std::chrono::milliseconds(kCancelScan));
  return limit;
}

void LookupLoops::Loop::start(Request r) {
  std::uint32_t index;
  if (!freeJobs.empty()) {
    index = freeJobs.back();
    freeJobs.pop_back();
  } else {
    index = static_cast<std::uint32_t>(jobs.size());
    jobs.push_back(std::make_unique<Job>());
  }
  ++live;
  Job& j = *jobs[index];
  j.ctx = std::move(r.ctx);
  j.done = std::move(r.done);
  j.parked = std::move(r.parked);
  j.exchanges.resize(cfg->servers.size());
  j.look.emplace(std::move(r.domain), cfg->retries, cfg->fallbackA);
  advance(index);
}

// Moves a job on until it waits (for a reply, a socket or work beside the loop) or has its outcome.
void LookupLoops::Loop::advance(std::uint32_t index) {
  Job& j = *jobs[index];
  if (j.beside) return;  // moves on when the work beside the loop is done
  for (;;) {
    if (j.pass) {
      if (j.pass->next()) {
        const std::size_t position = j.pass->position();
        // Asked already, ahead of the pass: its reply or time-out moves the pass on.
        if (j.exchanges[position].state != Exchange::State::Idle) return;
        if (j.ctx.Done()) {
          endPass(index);
          j.look->answer(dnsFail("ECANCELLED", "cancelled"));
          continue;
        }
        if (beginExchange(index, position)) return;
        continue;
      }
      WireResult<parsedAnswer> outcome = j.pass->take();
      endPass(index);
      j.look->answer(std::move(outcome));
    }
    switch (j.look->need()) {
      case SystemLookup::Need::Query:
        if (j.ctx.Done()) {
          j.look->cancel();
        } else {
          j.pass.emplace(cfg->servers, j.look->domain());
          j.furthest = 0;
        }
        continue;
      case SystemLookup::Need::DoHAddresses:
        beside(index, [this](Job& job) {
          std::vector<std::string> ips;
          if (cfg->dohAddresses) ips = cfg->dohAddresses(job.ctx, job.look->domain());
          job.look->dohAddresses(std::move(ips));
        });
        return;
      case SystemLookup::Need::Nothing:
        finish(index, j.look->take());
        return;
    }
  }
}

// Builds the query for the server at position and sends it; true when it now waits (for its reply or a
// socket), false when it has already failed and its outcome was fed to the pass.
bool LookupLoops::Loop::beginExchange(std::uint32_t index, std::size_t position) {
  Job& j = *jobs[index];
  Exchange& e = j.exchanges[position];
  j.furthest = std::max(j.furthest, position);
  auto q = buildQuery(j.look->domain(), j.look->qtype());
  if (!q) {
    e.state = Exchange::State::Ended;
    j.pass->feedAt(position, std::unexpected(std::move(q.error())));
    return false;
  }
  e.query = std::move(*q);
  auto slot = socketFor(position);
  if (!slot) {
    e.state = Exchange::State::WaitingForSocket;
    waiting.push_back(Waiting{index, position, j.epoch});
    return true;
  }
  if (!*slot) {
    e.state = Exchange::State::Ended;
    j.pass->feedAt(position, std::unexpected(classifyNetErr(j.ctx, slot->error())));
    return false;
  }
  return send(index, position, **slot);
}

bool LookupLoops::Loop::send(std::uint32_t index, std::size_t position, std::uint32_t slotIndex) {
  Job& j = *jobs[index];
  Exchange& e = j.exchanges[position];
  SocketSlot& s = slots[slotIndex];
  // The attempt's time starts once it has a socket, as in the blocking path.
  e.sentAt = Clock::now();
  e.deadline = e.sentAt + cfg->timeout;
  s.socket->setDeadline(e.deadline);
  if (auto r = s.socket->send(e.query.msg); !r) {
    close(slotIndex);
    e.state = Exchange::State::Ended;
    j.pass->feedAt(position, std::unexpected(classifyNetErr(j.ctx, r.error())));
    return false;
  }
  e.state = Exchange::State::InFlight;
  e.slot = slotIndex;
  s.job = index;
  ++s.generation;
  timers.push_back(Timer{e.deadline, slotIndex, s.generation});
  // Waiting long matters while the caller may still take the lookup as parked, or a later server is left.
  const auto park = parkAfter(position);
  if (park < cfg->timeout && (j.parked || position + 1 < cfg->servers.size()))
    parkTimers.push_back(Timer{e.sentAt + park, slotIndex, s.generation});
  return true;
}

// The exchange at position has its outcome; its socket is closed or given back already.
void LookupLoops::Loop::endExchange(std::uint32_t index, std::size_t position, WireResult<parsedAnswer> outcome) {
  Job& j = *jobs[index];
  Exchange& e = j.exchanges[position];
  e.state = Exchange::State::Ended;
  e.slot = kNone;
  j.pass->feedAt(position, std::move(outcome));
  advance(index);
}

// The job is back from work beside the loop.
void LookupLoops::Loop::resume(std::uint32_t index) {
  Job& j = *jobs[index];
  j.beside = false;
  if (!j.overTCP) return advance(index);
  WireResult<parsedAnswer> outcome = std::move(*j.overTCP);
  j.overTCP.reset();
  endExchange(index, j.overTCPAt, std::move(outcome));
}

void LookupLoops::Loop::failExchange(std::uint32_t index, std::size_t position, const platform::NetError& err) {
  endExchange(index, position, std::unexpected(classifyNetErr(jobs[index]->ctx, err)));
}

// The pass has its outcome: queries of later servers still out are over, their sockets closed at once.
void LookupLoops::Loop::endPass(std::uint32_t index) {
  Job& j = *jobs[index];
  for (Exchange& e : j.exchanges) {
    if (e.state == Exchange::State::InFlight) close(e.slot);
    e = Exchange{};
  }
  j.pass.reset();
  ++j.epoch;  // its waits for a socket are stale now
}

void LookupLoops::Loop::finish(std::uint32_t index, DNSResult result) {
  Job& j = *jobs[index];
  Done done = std::move(j.done);
  j.done = nullptr;
  j.parked = nullptr;
  j.look.reset();
  j.pass.reset();
  ++j.epoch;
  freeJobs.push_back(index);
  --live;
  done(std::move(result));
}

// A socket connected to the server: an idle one, else a new one while there is room (an idle socket
// of another server gives up its place). nullopt: no room now; an error: the socket could not be opened.
std::optional<platform::NetResult<std::uint32_t>> LookupLoops::Loop::socketFor(std::size_t server) {
  if (auto& mine = idle[server]; !mine.empty()) {
    const std::uint32_t slot = mine.back();
    mine.pop_back();
    return slot;
  }
  if (open >= maxOpen) {
    auto other = std::find_if(idle.begin(), idle.end(), [](const auto& list) { return !list.empty(); });
    if (other == idle.end()) return std::nullopt;
    const std::uint32_t displaced = other->front();
    other->erase(other->begin());
    close(displaced);
  }
  auto sock = Socket::open(Socket::Kind::UDP, cfg->servers[server]);
  if (!sock) return std::unexpected(sock.error());
  if (auto r = sock->connect(); !r) return std::unexpected(r.error());
  sock->setReceiveBuffer(kSocketReceiveBuffer);
  std::uint32_t slot;
  if (!freeSlots.empty()) {
    slot = freeSlots.back();
    freeSlots.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots.size());
    slots.emplace_back();
  }
  if (auto r = poller.watch(*sock, slot); !r) {
    freeSlots.push_back(slot);
    return std::unexpected(r.error());
  }
  SocketSlot& s = slots[slot];
  s.socket = std::move(*sock);
  s.server = server;
  s.uses = 0;
  s.job = kNone;
  ++open;
  return slot;
}

// The socket's query ended with its reply: it serves the next query, unless it has served its share.
void LookupLoops::Loop::giveBack(std::uint32_t slot) {
  SocketSlot& s = slots[slot];
  s.job = kNone;
  if (++s.uses >= kQueriesPerSocket) {
    close(slot);
    return;
  }
  idle[s.server].push_back(slot);
  socketFreed = true;
}

void LookupLoops::Loop::close(std::uint32_t slot) {
  SocketSlot& s = slots[slot];
  if (!s.socket) return;
  if (s.job == kNone) std::erase(idle[s.server], slot);
  poller.forget(*s.socket);
  s.socket.reset();
  s.job = kNone;
  ++s.generation;
  --open;
  freeSlots.push_back(slot);
  socketFreed = true;
}

void LookupLoops::Loop::readable(std::uint32_t slot) {
  if (slot >= slots.size() || !slots[slot].socket) return;  // closed since the poll
  for (;;) {
    SocketSlot& s = slots[slot];
    auto n = s.socket->tryRecv(buf);
    if (!n) {
      const std::uint32_t job = s.job;
      const std::size_t position = s.server;
      const platform::NetError err = n.error();
      close(slot);
      if (job != kNone) failExchange(job, position, err);
      return;
    }
    if (!*n) return;
    if (s.job == kNone) continue;  // nothing asked on this socket now: not an answer to anything
    const std::uint32_t index = s.job;
    const std::size_t position = s.server;
    Job& j = *jobs[index];
    Exchange& e = j.exchanges[position];
    auto ans = parseReply(std::span<const std::uint8_t>(buf.data(), **n), e.query);
    if (!ans) continue;  // not the reply to this query
    const auto now = Clock::now();
    trips[position].reply(now - e.sentAt, now);
    giveBack(slot);
    if (ans->tc) {
      e.state = Exchange::State::OverTCP;
      e.slot = kNone;
      beside(index, [this, position](Job& job) {
        const Exchange& over = job.exchanges[position];
        job.overTCP.emplace(exchangeTCP(job.ctx, cfg->servers[position], over.query, over.deadline));
        job.overTCPAt = position;
      });
      return;
    }
    endExchange(index, position, std::move(ans));
    return;
  }
}

void LookupLoops::Loop::expire(Clock::time_point now) {
  while (!timers.empty()) {
    const Timer t = timers.front();
    SocketSlot& s = slots[t.slot];
    const bool pending = s.socket && s.job != kNone && s.generation == t.generation;
    if (pending && t.at > now) return;
    timers.pop_front();
    if (!pending) continue;  // the exchange has ended
    const std::uint32_t job = s.job;
    const std::size_t position = s.server;
    close(t.slot);
    failExchange(job, position, platform::NetError{true, "i/o timeout"});
  }
}

// How long a query to the server may go unanswered before it parks its lookup: a few of the server's
// round trips, never less than the floor; a long wait before the server's first reply was measured.
Clock::duration LookupLoops::Loop::parkAfter(std::size_t server) const {
  const RoundTrip& t = trips[server];
  if (!t.measured) return cfg->parkUnmeasured;
  return std::max<Clock::duration>(cfg->parkFloor, t.smoothed * kRoundTripsToPark);
}

// Queries unanswered for a few round trips: the lookup is offered to its caller as parked, and the pass
// asks its next server now instead of at the end of this query's window.
void LookupLoops::Loop::parkDue(Clock::time_point now) {
  while (!parkTimers.empty() && parkTimers.front().at <= now) {
    const Timer t = parkTimers.front();
    parkTimers.pop_front();
    SocketSlot& s = slots[t.slot];
    if (!s.socket || s.job == kNone || s.generation != t.generation) continue;  // answered or over
    const std::uint32_t index = s.job;
    Job& j = *jobs[index];
    if (j.parked && j.parked()) j.parked = nullptr;
    const std::size_t next = j.furthest + 1;
    if (j.pass && !j.beside && next < cfg->servers.size() && j.exchanges[next].state == Exchange::State::Idle &&
        !j.ctx.Done() && !beginExchange(index, next))
      advance(index);
  }
}

void LookupLoops::Loop::scanCancelled() {
  for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
    SocketSlot& s = slots[slot];
    if (!s.socket || s.job == kNone || !jobs[s.job]->ctx.Done()) continue;
    const std::uint32_t job = s.job;
    const std::size_t position = s.server;
    close(slot);
    failExchange(job, position, platform::NetError{true, "cancelled"});
  }
  for (std::size_t i = waiting.size(); i-- > 0;) {
    const Waiting w = waiting[i];
    Job& j = *jobs[w.job];
    if (w.epoch != j.epoch) {
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));  // its pass has ended
      continue;
    }
    if (!j.ctx.Done()) continue;
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    failExchange(w.job, w.position, platform::NetError{true, "cancelled"});
  }
}

void LookupLoops::Loop::serveWaiting() {
  while (socketFreed) {
    socketFreed = false;
    while (!waiting.empty()) {
      const Waiting w = waiting.front();
      if (w.epoch != jobs[w.job]->epoch) {  // its pass has ended meanwhile
        waiting.pop_front();
        continue;
      }
      auto slot = socketFor(w.position);
      if (!slot) break;
      waiting.pop_front();
      if (!*slot) {
        failExchange(w.job, w.position, slot->error());
      } else if (!send(w.job, w.position, **slot)) {
        advance(w.job);
      }
    }
  }
}

// Work that blocks (a TCP exchange, a DNS-over-HTTPS request) runs on a thread of its own and hands the
// job back to the loop when it is done. It touches only what the loop leaves alone meanwhile: the
// exchange it carries on and the job's overTCP, or the lookup's steps when no query is out. Until then
// the job does not move on: replies and time-outs of its other queries are only held by the pass.
void LookupLoops::Loop::beside(std::uint32_t index, std::function<void(Job&)> work) {
  Job* job = jobs[index].get();
  job->beside = true;
  BesideTask& task = besideTasks.emplace_back();
  try {
    task.thread = std::thread([this, job, index, work = std::move(work), &task] {
      work(*job);
      {
        std::lock_guard lock(mu);
        resumed.push_back(index);
      }
      task.over = true;
      poller.wake();
    });
  } catch (const std::system_error&) {
    besideTasks.pop_back();
    work(*job);  // no thread to be had: the loop waits for it
    resume(index);
  }
}

void LookupLoops::Loop::sweepBeside() {
  for (auto it = besideTasks.begin(); it != besideTasks.end();) {
    if (!it->over) {
      ++it;
      continue;
    }
    it->thread.join();
    it = besideTasks.erase(it);
  }
}

LookupLoops::LookupLoops(std::shared_ptr<const LookupSettings> settings) : settings_(std::move(settings)) {}

LookupLoops::~LookupLoops() = default;

std::unique_ptr<LookupLoops> LookupLoops::Start(LookupSettings settings, int loops) {
  if (settings.servers.empty()) return nullptr;
  loops = std::max(1, loops);
  const std::size_t sockets = std::max<std::size_t>(settings.sockets, static_cast<std::size_t>(loops));
  auto shared = std::make_shared<const LookupSettings>(std::move(settings));
  std::unique_ptr<LookupLoops> out(new LookupLoops(shared));
  for (int i = 0; i < loops; ++i) {
    auto poller = platform::Poller::create();
    if (!poller) return nullptr;
    const std::size_t share = sockets / static_cast<std::size_t>(loops) +
                              (static_cast<std::size_t>(i) < sockets % static_cast<std::size_t>(loops) ? 1 : 0);
    out->loops_.push_back(std::make_unique<Loop>(shared, std::move(*poller), share));
  }
  try {
    for (auto& loop : out->loops_) {
      loop->thread = std::thread([l = loop.get()] { l->run(); });
      loop->threadID = loop->thread.get_id();
    }
  } catch (const std::system_error&) {
    return nullptr;
  }
  return out;
}

LookupLoops::Loop& LookupLoops::loopForCaller() {
  const auto me = std::this_thread::get_id();
  for (auto& loop : loops_)
    if (loop->threadID == me) return *loop;
  return *loops_[nextLoop_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
}

void LookupLoops::lookup(const Context& ctx, std::string_view domain, Done done, Parked parked) {
  loopForCaller().submit(Request{ctx, std::string(domain), std::move(done), std::move(parked)});
}

}  // namespace mx
