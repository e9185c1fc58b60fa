// An authoritative-like DNS server for the simulated-network benchmark (bench/sim_net_bench.py): it
// answers every name of the benchmark's zone by a rule, so that the outcome of each domain is known
// without a zone file, and it reports how many lookups it saw starting at once.
//
//   bench_rule_dns --listen ADDR:PORT [--listen ...] [--window-ms 200] [--max-seconds 14400] [--report FILE]
//   bench_rule_dns --plan N     the rule's outcome for d0.sim.test .. d<N-1>.sim.test, a line each
//
// The rule: the name's FNV-1a hash modulo 1000 picks its kind (see kinds below): never answered,
// SERVFAIL, NXDOMAIN, slow (a provider's exchanger after a delay of its own, 100 to 900 ms), no MX records
// (half of them with an address), a provider's exchanger of the built-in rules, or a private exchanger.
// Names outside the zone get NXDOMAIN. The same answer leaves every listening address.
//
// First tries in flight: the first query the server sees for a name is that domain's first try; it is in
// flight from its arrival (the kernel's receive time) until its answer leaves, for at most --window-ms.
// The largest number in flight at once is the report's "firstTriesInFlightPeak". A client whose lookups
// stop counting against its worker limit only after a quarter second unanswered keeps this at most its
// worker count, as long as a query takes less than the rest of the quarter second to arrive.
//
// One thread: queries are read in batches (recvmmsg), answered at once or queued until due, and sent in
// batches (sendmmsg). The first line on standard output is "ready"; SIGTERM or SIGINT end the server,
// which then writes its report (JSON) to --report and a line to standard error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench_dns.h"

namespace {

using namespace bench::dns;
using Clock = std::chrono::system_clock;  // the clock of the kernel's receive times

constexpr size_t kBatch = 256;
constexpr size_t kMaxPacket = 512;
constexpr std::string_view kZone = ".sim.test";

// The kinds by the hash modulo 1000: [from, to).
enum class Kind { Silent, ServFail, NXDomain, Slow, NoMXAddress, NoMX, Provider, Private };
struct KindRange {
  Kind kind;
  unsigned to;
  const char* name;
};
constexpr std::array<KindRange, 8> kKinds = {{{Kind::Silent, 20, "silent"},
                                              {Kind::ServFail, 40, "servfail"},
                                              {Kind::NXDomain, 190, "nxdomain"},
                                              {Kind::Slow, 210, "slow"},
                                              {Kind::NoMXAddress, 250, "nomx-address"},
                                              {Kind::NoMX, 290, "nomx"},
                                              {Kind::Provider, 700, "provider"},
                                              {Kind::Private, 1000, "private"}}};

// Exchangers that rules of the built-in dataset match (as in bench/cli_sort_bench.py).
constexpr std::array<const char*, 8> kProviderHosts = {"bench.mail.protection.outlook.com",
                                                       "smtp.secureserver.net",
                                                       "mx1.emailsrvr.com",
                                                       "mx00.kundenserver.de",
                                                       "mx.yandex.net",
                                                       "smtpin.rzone.de",
                                                       "east.smtp.mx.exch080.serverdata.net",
                                                       "inbound.exghost.com"};

struct Rule {
  Kind kind;
  int delayMs = 0;       // Slow: how long the answer waits
  std::string mxHost;    // Slow, Provider, Private
  std::uint32_t ip = 0;  // NoMXAddress: an address in 10.0.0.0/8
};

std::optional<Rule> ruleFor(const std::string& name) {
  if (!name.ends_with(kZone) || name.size() == kZone.size()) return std::nullopt;
  const std::uint32_t h = nameHash(name);
  const unsigned slot = h % 1000;
  const std::uint32_t more = h / 1000;  // the rest of the hash picks within a kind
  Rule r{Kind::Private, 0, {}, 0};
  for (const KindRange& k : kKinds) {
    if (slot < k.to) {
      r.kind = k.kind;
      break;
    }
  }
  switch (r.kind) {
    case Kind::Slow:
      r.delayMs = 100 + static_cast<int>(more % 801);
      [[fallthrough]];
    case Kind::Provider:
      r.mxHost = kProviderHosts[more % kProviderHosts.size()];
      break;
    case Kind::Private:
      r.mxHost = "mx" + std::to_string(more % 3) + ".mailhost" + std::to_string(more % 30) + ".test";
      break;
    case Kind::NoMXAddress:
      r.ip = (10u << 24) | (more & 0xFFFFFF);
      break;
    default:
      break;
  }
  return r;
}

const char* kindName(Kind kind) {
  for (const KindRange& k : kKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

// The answer to the question, or false when the name stays silent.
bool answerFor(const unsigned char* q, const Question& question, const std::optional<Rule>& rule, std::string& out) {
  if (rule && rule->kind == Kind::Silent) return false;
  if (!rule || rule->kind == Kind::NXDomain) {
    startAnswer(out, q, question, kRcodeNXDomain, 0);
    return true;
  }
  if (rule->kind == Kind::ServFail) {
    startAnswer(out, q, question, kRcodeServFail, 0);
    return true;
  }
  std::string rdata;
  if (question.type == kTypeMX && !rule->mxHost.empty()) {
    put16(rdata, 10);
    putName(rdata, rule->mxHost);
  } else if (question.type == kTypeA && rule->kind == Kind::NoMXAddress) {
    put32(rdata, rule->ip);
  }
  startAnswer(out, q, question, 0, rdata.empty() ? 0 : 1);
  if (!rdata.empty()) addRecord(out, question.type, rdata);
  return true;
}

volatile std::sig_atomic_t gStop = 0;  // set by the signal handler only

void onSignal(int) {
  gStop = 1;
}

struct Options {
  std::vector<sockaddr_in> listen;
  int windowMs = 200;
  int maxSeconds = 14400;
  std::string report;
};

struct Delayed {
  Clock::time_point due;
  size_t socket;
  sockaddr_in peer;
  std::string packet;
  bool operator>(const Delayed& o) const { return due > o.due; }
};

class Server {
 public:
  Server(Options o, std::vector<int> fds) : opt_(std::move(o)), fds_(std::move(fds)) {}

  int run() {
    const auto stopAt = Clock::now() + std::chrono::seconds(opt_.maxSeconds);
    std::vector<pollfd> polls;
    for (int fd : fds_) polls.push_back(pollfd{fd, POLLIN, 0});
    while (gStop == 0 && Clock::now() < stopAt) {
      auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(100));
      if (!delayed_.empty())
        wait =
            std::clamp(std::chrono::nanoseconds(delayed_.top().due - Clock::now()), std::chrono::nanoseconds(0), wait);
      const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
      const int ready = ppoll(polls.data(), polls.size(), &ts, nullptr);
      if (ready < 0 && errno != EINTR) {
        std::perror("ppoll");
        return 1;
      }
      for (size_t i = 0; ready > 0 && i < polls.size(); ++i)
        if ((polls[i].revents & POLLIN) != 0) readBatch(i);
      sendDelayed();
    }
    writeReport();
    return 0;
  }

 private:
  void readBatch(size_t socket) {
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
    std::array<sockaddr_in, kBatch> peers{};
    for (size_t i = 0; i < kBatch; ++i) {
      iov[i] = {bufs_[i].data(), bufs_[i].size()};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_name = &peers[i];
      msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      msgs[i].msg_hdr.msg_control = controls_[i].data();
      msgs[i].msg_hdr.msg_controllen = controls_[i].size();
    }
    const int got = recvmmsg(fds_[socket], msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) return;
    const auto readAt = Clock::now();
    std::vector<std::string> replies;
    std::vector<sockaddr_in> to;
    for (size_t k = 0; k < static_cast<size_t>(got); ++k) {
      ++received_;
      const auto question = readQuestion(bufs_[k].data(), msgs[k].msg_len);
      if (!question) continue;
      const auto rule = ruleFor(question->name);
      std::string reply;
      const bool answers = answerFor(bufs_[k].data(), *question, rule, reply);
      const bool slow = answers && rule && rule->kind == Kind::Slow;
      const auto due = readAt + std::chrono::milliseconds(slow ? rule->delayMs : 0);
      if (seen_.insert(question->name).second)
        firstTry(arrival(msgs[k].msg_hdr, readAt), answers ? due : readAt, !answers);
      if (!answers) continue;
      if (slow) {
        delayed_.push(Delayed{due, socket, peers[k], std::move(reply)});
      } else {
        replies.push_back(std::move(reply));
        to.push_back(peers[k]);
      }
    }
    sendAll(socket, replies, to);
  }

  // The kernel's receive time of the datagram, else when it was read.
  static Clock::time_point arrival(const msghdr& m, Clock::time_point readAt) {
    for (cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(&m)); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&m), c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec ts{};
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                           std::chrono::nanoseconds(ts.tv_nsec)));
    }
    return readAt;
  }

  void firstTry(Clock::time_point at, Clock::time_point answered, bool never) {
    ++firstTries_;
    const auto window = at + std::chrono::milliseconds(opt_.windowMs);
    while (!ends_.empty() && ends_.top() <= at) ends_.pop();
    ends_.push(never ? window : std::min(answered, window));
    peak_ = std::max(peak_, ends_.size());
  }

  void sendAll(size_t socket, std::vector<std::string>& replies, std::vector<sockaddr_in>& to) {
    for (size_t from = 0; from < replies.size();) {
      const size_t n = std::min(kBatch, replies.size() - from);
      std::array<iovec, kBatch> iov{};
      std::array<mmsghdr, kBatch> msgs{};
      for (size_t i = 0; i < n; ++i) {
        iov[i] = {replies[from + i].data(), replies[from + i].size()};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &to[from + i];
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      }
      const int done = sendmmsg(fds_[socket], msgs.data(), static_cast<unsigned>(n), 0);
      // A datagram the kernel refused is lost, as on a real network; never retried.
      const size_t step = done > 0 ? static_cast<size_t>(done) : 1;
      sent_ += done > 0 ? static_cast<unsigned long long>(done) : 0;
      refused_ += done > 0 ? 0 : 1;
      from += step;
    }
  }

  void sendDelayed() {
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.top().due <= now) {
      Delayed d = delayed_.top();
      delayed_.pop();
      std::vector<std::string> one{std::move(d.packet)};
      std::vector<sockaddr_in> to{d.peer};
      sendAll(d.socket, one, to);
    }
  }

  void writeReport() const {
    std::fprintf(stderr,
                 "bench_rule_dns: %llu queries, %llu answers sent, %llu refused by the kernel, %llu first tries, "
                 "at most %zu in flight at once\n",
                 received_, sent_, refused_, firstTries_, peak_);
    if (opt_.report.empty()) return;
    if (FILE* f = std::fopen(opt_.report.c_str(), "w")) {
      std::fprintf(f,
                   "{\"queries\": %llu, \"answers\": %llu, \"refused\": %llu, \"firstTries\": %llu, "
                   "\"firstTriesInFlightPeak\": %zu, \"windowMs\": %d}\n",
                   received_, sent_, refused_, firstTries_, peak_, opt_.windowMs);
      std::fclose(f);
    }
  }

  Options opt_;
  std::vector<int> fds_;
  std::array<std::array<unsigned char, kMaxPacket>, kBatch> bufs_{};
  std::array<std::array<unsigned char, CMSG_SPACE(sizeof(timespec))>, kBatch> controls_{};
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed_;
  std::unordered_set<std::string> seen_;
  std::priority_queue<Clock::time_point, std::vector<Clock::time_point>, std::greater<>> ends_;
  size_t peak_ = 0;
  unsigned long long received_ = 0, sent_ = 0, refused_ = 0, firstTries_ = 0;
};

bool parseInt(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool parseAddress(std::string_view text, sockaddr_in& out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string host(text.substr(0, colon));
  int port = 0;
  if (!parseInt(std::string(text.substr(colon + 1)).c_str(), 1, 65535, port)) return false;
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<std::uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

int printPlan(int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = "d" + std::to_string(i) + std::string(kZone);
    const Rule r = *ruleFor(name);
    std::printf("%s %s %d\n", name.c_str(), kindName(r.kind), r.delayMs);
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_rule_dns --listen ADDR:PORT [--listen ...] [--window-ms N] [--max-seconds N] "
               "[--report FILE]\n       bench_rule_dns --plan N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    int plan = 0;
    sockaddr_in addr{};
    if (a == "--plan" && parseInt(value, 0, 100'000'000, plan)) return printPlan(plan);
    if (a == "--listen" && parseAddress(value, addr)) {
      opt.listen.push_back(addr);
    } else if (a == "--report") {
      opt.report = value;
    } else if (!((a == "--window-ms" && parseInt(value, 0, 60'000, opt.windowMs)) ||
                 (a == "--max-seconds" && parseInt(value, 1, 86'400, opt.maxSeconds)))) {
      return usage();
    }
  }
  if (opt.listen.empty()) return usage();

  std::vector<int> fds;
  for (const sockaddr_in& addr : opt.listen) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int buf = 8 << 20;  // room for a burst from a thousand workers
    const int on = 1;
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      std::perror("bench_rule_dns: bind");
      return 1;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    fds.push_back(fd);
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::printf("ready\n");
  std::fflush(stdout);
  Server server(std::move(opt), fds);
  const int rc = server.run();
  for (int fd : fds) close(fd);
  return rc;
}
