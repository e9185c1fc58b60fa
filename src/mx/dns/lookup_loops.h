#pragma once
// Direct lookups of many domains at once on a few event loops, instead of a thread blocked on each.
//
// A loop keeps its lookups' queries in flight, one UDP socket each, and feeds every reply, time-out and
// failure to the lookup's steps (lookup_steps.h), so the outcome of a domain is the one the blocking
// resolver gives. Sockets are those of the blocking path, with the same rules: connected to the server
// asked, a fresh random ID per query, a reply counted only with that ID, the QR bit and the question,
// at most kQueriesPerSocket queries per socket before a new one (and a new random port) takes over, and
// a socket whose query did not end with its reply closed at once. The loops together keep at most the
// sockets they are given open; a lookup that finds no room waits for a socket. A truncated reply's TCP
// retry and the DNS-over-HTTPS address fallback block, so they run beside the loop and hand back.
//
// Slow and silent servers: a query unanswered for a few round trips (as measured per server, at least
// parkFloor) has most likely been lost or will never be answered. The lookup is then offered to its
// caller as parked (the caller may stop counting it among the lookups waiting for a first answer, while
// it waits out its time-outs and retries as before), and the pass may ask the next server at once instead
// of at the end of the window: the earlier query keeps its full window, and the later server's outcome is
// used only where the earlier one failed (ServerPass::feedAt), so the outcome is the one of asking each
// server in turn.
//
// Thread-safety: lookup may be called from any thread, loop threads included. REQUIRES: every lookup has
// ended (its done was called) before the LookupLoops object ends.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mx/dns/result.h"
#include "mx/task/context.h"

namespace mx {

inline constexpr int kRoundTripsToPark = 4;

struct LookupSettings {
  std::vector<std::string> servers;  // normalised, at least one
  std::chrono::milliseconds timeout{4000};
  int retries = 2;
  bool fallbackA = false;
  std::size_t sockets = 1;  // open at once over all loops
  // A query unanswered for kRoundTripsToPark round trips of its server, and at least parkFloor, parks
  // its lookup and asks the pass's next server; before a reply of the server has been measured, after
  // parkUnmeasured. A wait as long as the time-out parks nothing.
  std::chrono::milliseconds parkFloor{250};
  std::chrono::milliseconds parkUnmeasured{1000};
  // The DNS-over-HTTPS addresses of a domain whose servers gave none (blocking; run beside the loop).
  std::function<std::vector<std::string>(const Context&, std::string_view domain)> dohAddresses;
};

class LookupLoops {
 public:
  using Done = DomainResolver::Done;
  using Parked = DomainResolver::Parked;

  // loops threads, each with its share of the sockets; null where the system has no event loop for
  // sockets (or no thread could be started).
  static std::unique_ptr<LookupLoops> Start(LookupSettings settings, int loops);
  ~LookupLoops();
  LookupLoops(const LookupLoops&) = delete;
  LookupLoops& operator=(const LookupLoops&) = delete;

  // Looks domain up; done is called once with the outcome on a loop thread, parked (when set) before it
  // as DomainResolver::Parked says. A cancelled ctx ends the lookup within moments, with an outcome the
  // caller should not keep.
  void lookup(const Context& ctx, std::string_view domain, Done done, Parked parked = {});

  struct Loop;

 private:
  explicit LookupLoops(std::shared_ptr<const LookupSettings> settings);
  Loop& loopForCaller();

  std::shared_ptr<const LookupSettings> settings_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<std::size_t> nextLoop_{0};
};

}  // namespace mx
