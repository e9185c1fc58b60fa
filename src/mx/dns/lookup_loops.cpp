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
  std::unique_ptr<DNSResult> ready;  // a result to hand over as it is
};

// One lookup in a loop: its steps, the server pass under way and the query in flight.
struct Job {
  Context ctx;
  LookupLoops::Done done;
  std::optional<SystemLookup> look;
  std::optional<ServerPass> pass;
  std::optional<DnsQuery> query;
  std::size_t server = 0;  // index of the server asked
  Clock::time_point deadline;
};

struct SocketSlot {
  std::optional<Socket> socket;
  std::size_t server = 0;
  int uses = 0;
  std::uint32_t job = kNone;  // the job whose query is in flight on it
  std::uint64_t generation = 0;
};

// An exchange's deadline. Every exchange of a loop has the same time-out, so deadlines come in the order
// queries were sent and a queue serves as the timer list.
struct Timer {
  Clock::time_point at;
  std::uint32_t slot;
  std::uint64_t generation;
};

}  // namespace

struct LookupLoops::Loop {
  Loop(std::shared_ptr<const LookupSettings> settings, platform::Poller events, std::size_t sockets)
      : cfg(std::move(settings)), poller(std::move(events)), maxOpen(std::max<std::size_t>(1, sockets)) {
    idle.resize(cfg->servers.size());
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
  std::thread::id threadId;

  std::mutex mu;
  std::vector<Request> inbox;          // guarded by mu
  std::vector<std::uint32_t> resumed;  // jobs back from blocking work beside the loop; guarded by mu
  bool stopping = false;               // guarded by mu

 private:
  // Everything below belongs to the loop's thread.
  void start(Request r);
  void advance(std::uint32_t job);
  bool beginExchange(std::uint32_t job);
  bool send(std::uint32_t job, std::uint32_t slot);
  void failExchange(std::uint32_t job, const platform::NetError& err);
  void finish(std::uint32_t job, DNSResult result);
  std::optional<platform::NetResult<std::uint32_t>> socketFor(std::size_t server);
  void giveBack(std::uint32_t slot);
  void close(std::uint32_t slot);
  void readable(std::uint32_t slot);
  void expire(Clock::time_point now);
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
  std::deque<std::uint32_t> waiting;  // jobs with a query built and no socket yet
  bool socketFreed = false;
  std::deque<Timer> timers;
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
  if (std::this_thread::get_id() == threadId) {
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
    for (std::uint32_t job : back) advance(job);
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
  if (!timers.empty())
    limit =
        std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(timers.front().at - now));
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
  if (r.ready) {
    finish(index, std::move(*r.ready));
    return;
  }
  j.look.emplace(r.domain, cfg->retries, cfg->fallbackA);
  advance(index);
}

// Moves a job on until it waits (for a reply, a socket or work beside the loop) or has its outcome.
void LookupLoops::Loop::advance(std::uint32_t index) {
  Job& j = *jobs[index];
  for (;;) {
    if (j.pass) {
      if (const std::string* server = j.pass->next()) {
        if (j.ctx.Done()) {
          j.pass.reset();
          j.look->answer(dnsFail("ECANCELLED", "cancelled"));
          continue;
        }
        j.server = static_cast<std::size_t>(server - cfg->servers.data());
        if (beginExchange(index)) return;
        continue;
      }
      j.look->answer(j.pass->take());
      j.pass.reset();
    }
    switch (j.look->need()) {
      case SystemLookup::Need::Query:
        if (j.ctx.Done()) {
          j.look->cancel();
        } else {
          j.pass.emplace(cfg->servers, j.look->domain());
        }
        continue;
      case SystemLookup::Need::DohAddresses:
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

// Builds the query for the job's server and sends it; true when the job now waits (for the reply or a
// socket), false when the exchange has already failed and its outcome was fed.
bool LookupLoops::Loop::beginExchange(std::uint32_t index) {
  Job& j = *jobs[index];
  auto q = buildQuery(j.look->domain(), j.look->qtype());
  if (!q) {
    j.pass->feed(std::unexpected(std::move(q.error())));
    return false;
  }
  j.query = std::move(*q);
  auto slot = socketFor(j.server);
  if (!slot) {
    waiting.push_back(index);
    return true;
  }
  if (!*slot) {
    j.pass->feed(std::unexpected(classifyNetErr(j.ctx, slot->error())));
    return false;
  }
  return send(index, **slot);
}

bool LookupLoops::Loop::send(std::uint32_t index, std::uint32_t slotIndex) {
  Job& j = *jobs[index];
  SocketSlot& s = slots[slotIndex];
  // The attempt's time starts once it has a socket, as in the blocking path.
  j.deadline = Clock::now() + cfg->timeout;
  s.socket->setDeadline(j.deadline);
  if (auto r = s.socket->send(j.query->msg); !r) {
    close(slotIndex);
    j.pass->feed(std::unexpected(classifyNetErr(j.ctx, r.error())));
    return false;
  }
  s.job = index;
  ++s.generation;
  timers.push_back(Timer{j.deadline, slotIndex, s.generation});
  return true;
}

void LookupLoops::Loop::failExchange(std::uint32_t index, const platform::NetError& err) {
  Job& j = *jobs[index];
  j.pass->feed(std::unexpected(classifyNetErr(j.ctx, err)));
  advance(index);
}

void LookupLoops::Loop::finish(std::uint32_t index, DNSResult result) {
  Job& j = *jobs[index];
  Done done = std::move(j.done);
  j.done = nullptr;
  j.look.reset();
  j.pass.reset();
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
      const platform::NetError err = n.error();
      close(slot);
      if (job != kNone) failExchange(job, err);
      return;
    }
    if (!*n) return;
    if (s.job == kNone) continue;  // nothing asked on this socket now: not an answer to anything
    const std::uint32_t index = s.job;
    Job& j = *jobs[index];
    auto ans = parseReply(std::span<const std::uint8_t>(buf.data(), **n), *j.query);
    if (!ans) continue;  // not the reply to this query
    giveBack(slot);
    if (ans->tc) {
      beside(index, [this](Job& job) {
        job.pass->feed(exchangeTCP(job.ctx, cfg->servers[job.server], *job.query, job.deadline));
      });
      return;
    }
    j.pass->feed(std::move(ans));
    advance(index);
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
    close(t.slot);
    failExchange(job, platform::NetError{true, "i/o timeout"});
  }
}

void LookupLoops::Loop::scanCancelled() {
  for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
    SocketSlot& s = slots[slot];
    if (!s.socket || s.job == kNone || !jobs[s.job]->ctx.Done()) continue;
    const std::uint32_t job = s.job;
    close(slot);
    failExchange(job, platform::NetError{true, "cancelled"});
  }
  for (std::size_t i = waiting.size(); i-- > 0;) {
    const std::uint32_t job = waiting[i];
    if (!jobs[job]->ctx.Done()) continue;
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    failExchange(job, platform::NetError{true, "cancelled"});
  }
}

void LookupLoops::Loop::serveWaiting() {
  while (socketFreed) {
    socketFreed = false;
    while (!waiting.empty()) {
      const std::uint32_t index = waiting.front();
      auto slot = socketFor(jobs[index]->server);
      if (!slot) break;
      waiting.pop_front();
      if (!*slot) {
        failExchange(index, slot->error());
      } else if (!send(index, **slot)) {
        advance(index);
      }
    }
  }
}

// Work that blocks (a TCP exchange, a DNS-over-HTTPS request) runs on a thread of its own and hands the
// job back to the loop when it has fed its outcome.
void LookupLoops::Loop::beside(std::uint32_t index, std::function<void(Job&)> work) {
  Job* job = jobs[index].get();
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
    advance(index);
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
      loop->threadId = loop->thread.get_id();
    }
  } catch (const std::system_error&) {
    return nullptr;
  }
  return out;
}

LookupLoops::Loop& LookupLoops::loopForCaller() {
  const auto me = std::this_thread::get_id();
  for (auto& loop : loops_)
    if (loop->threadId == me) return *loop;
  return *loops_[nextLoop_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
}

void LookupLoops::lookup(const Context& ctx, std::string_view domain, Done done) {
  loopForCaller().submit(Request{ctx, std::string(domain), std::move(done), nullptr});
}

void LookupLoops::post(DNSResult result, Done done) {
  loopForCaller().submit(Request{Context(), {}, std::move(done), std::make_unique<DNSResult>(std::move(result))});
}

}  // namespace mx
