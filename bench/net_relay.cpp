// The link of the simulated-network benchmark (bench/sim_net_bench.py): two TUN devices, one in the
// client's network namespace and one in the server's, and every IP packet between them delayed by its own
// share of a round trip, with jitter, or dropped. This kernel has no netem queueing discipline; this does
// the same for the benchmark's datagrams.
//
//   bench_net_relay --client-tun NAME --server-netns PATH --server-tun NAME [--delay-ms 15] [--jitter-ms 5]
//       [--loss-permille 10] [--seed N] [--drop-log FILE]
//
// The client's device is made in the namespace the relay starts in, the server's in the namespace at
// PATH (/proc/PID/ns/net). Each packet, either way, is dropped with the given chance, else held for
// delay ± jitter (uniform) and written to the other device. The question (type and name) of every dropped
// DNS datagram goes to --drop-log, a line each: "query|reply TYPE NAME". The first line on standard output
// is "ready"; SIGTERM or SIGINT end the relay, which then writes its counts to standard error.
//
// One thread: both devices are read until empty whenever the poll says so; held packets wait in a heap by
// the time they are due.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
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
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_dns.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxPacket = 65536;
constexpr int kReadsPerWake = 1024;  // per device, so that one busy direction cannot starve the other

struct Options {
  std::string clientTun, serverTun, serverNetns, dropLog;
  int delayMs = 15, jitterMs = 5, lossPermille = 10;
  unsigned long long seed = 1;
};

struct Held {
  Clock::time_point due;
  unsigned long long order;  // packets due at the same moment keep their order
  size_t to;                 // 0: the client's device, 1: the server's
  std::vector<unsigned char> bytes;
  bool operator>(const Held& o) const { return due != o.due ? due > o.due : order > o.order; }
};

volatile std::sig_atomic_t gStop = 0;  // set by the signal handler only

void onSignal(int) {
  gStop = 1;
}

int openTun(const std::string& name) {
  const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// "query A d1.sim.test" for a DNS datagram over IPv4 (port 53 on either side); empty for anything else.
std::string dnsQuestion(const unsigned char* p, size_t n) {
  if (n < 20 || (p[0] >> 4) != 4 || p[9] != 17) return {};
  const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
  if (n < ihl + 8) return {};
  const unsigned char* udp = p + ihl;
  const unsigned src = static_cast<unsigned>(udp[0]) << 8 | udp[1];
  const unsigned dst = static_cast<unsigned>(udp[2]) << 8 | udp[3];
  if (src != 53 && dst != 53) return {};
  const unsigned char* dns = udp + 8;
  const size_t len = n - ihl - 8;
  if (len < 12) return {};
  // readQuestion takes queries only: read a reply's question as if it were one.
  std::array<unsigned char, 512> copy{};
  const size_t m = std::min(len, copy.size());
  std::memcpy(copy.data(), dns, m);
  const bool reply = (copy[2] & 0x80) != 0;
  copy[2] &= 0x07;  // QR and the opcode off
  const auto q = bench::dns::readQuestion(copy.data(), m);
  if (!q) return {};
  const std::string type = q->type == bench::dns::kTypeMX     ? "MX"
                           : q->type == bench::dns::kTypeA    ? "A"
                           : q->type == bench::dns::kTypeAAAA ? "AAAA"
                                                              : std::to_string(q->type);
  return std::string(reply ? "reply " : "query ") + type + " " + q->name;
}

class Relay {
 public:
  Relay(const Options& o, std::array<int, 2> fds, FILE* dropLog)
      : opt_(o), fds_(fds), dropLog_(dropLog), rng_(o.seed), buf_(kMaxPacket) {}

  int run() {
    std::array<pollfd, 2> polls{pollfd{fds_[0], POLLIN, 0}, pollfd{fds_[1], POLLIN, 0}};
    while (gStop == 0) {
      auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(100));
      if (!held_.empty())
        wait = std::clamp(std::chrono::nanoseconds(held_.top().due - Clock::now()), std::chrono::nanoseconds(0), wait);
      const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
      const int ready = ppoll(polls.data(), polls.size(), &ts, nullptr);
      if (ready < 0 && errno != EINTR) {
        std::perror("ppoll");
        return 1;
      }
      for (size_t from = 0; ready > 0 && from < 2; ++from)
        if ((polls[from].revents & POLLIN) != 0) readAll(from);
      writeDue();
    }
    std::fprintf(stderr,
                 "bench_net_relay: to the server %llu packets, %llu dropped; to the client %llu packets, %llu "
                 "dropped; at most %zu held at once, %llu lost when written\n",
                 passed_[1], dropped_[1], passed_[0], dropped_[0], peakHeld_, writeFailed_);
    return 0;
  }

 private:
  void readAll(size_t from) {
    const size_t to = 1 - from;
    for (int i = 0; i < kReadsPerWake; ++i) {
      const ssize_t n = read(fds_[from], buf_.data(), buf_.size());
      if (n <= 0) return;
      const auto size = static_cast<size_t>(n);
      if (std::uniform_int_distribution<int>(0, 999)(rng_) < opt_.lossPermille) {
        ++dropped_[to];
        if (dropLog_) {
          const std::string q = dnsQuestion(buf_.data(), size);
          if (!q.empty()) std::fprintf(dropLog_, "%s\n", q.c_str());
        }
        continue;
      }
      const int jitterUs = opt_.jitterMs * 1000;
      const int us = opt_.delayMs * 1000 + std::uniform_int_distribution<int>(-jitterUs, jitterUs)(rng_);
      held_.push(Held{Clock::now() + std::chrono::microseconds(std::max(0, us)), order_++, to,
                      std::vector<unsigned char>(buf_.begin(), buf_.begin() + n)});
      peakHeld_ = std::max(peakHeld_, held_.size());
    }
  }

  void writeDue() {
    const auto now = Clock::now();
    while (!held_.empty() && held_.top().due <= now) {
      const Held& h = held_.top();
      if (write(fds_[h.to], h.bytes.data(), h.bytes.size()) < 0) ++writeFailed_;
      ++passed_[h.to];
      held_.pop();
    }
  }

  Options opt_;
  std::array<int, 2> fds_;
  FILE* dropLog_;
  std::mt19937_64 rng_;
  std::vector<unsigned char> buf_;
  std::priority_queue<Held, std::vector<Held>, std::greater<>> held_;
  unsigned long long order_ = 0;
  std::array<unsigned long long, 2> passed_{}, dropped_{};
  unsigned long long writeFailed_ = 0;
  size_t peakHeld_ = 0;
};

bool parseInt(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_net_relay --client-tun NAME --server-netns PATH --server-tun NAME [--delay-ms N] "
               "[--jitter-ms N] [--loss-permille N] [--seed N] [--drop-log FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    int seed = 0;
    if (a == "--client-tun") {
      opt.clientTun = v;
    } else if (a == "--server-tun") {
      opt.serverTun = v;
    } else if (a == "--server-netns") {
      opt.serverNetns = v;
    } else if (a == "--drop-log") {
      opt.dropLog = v;
    } else if (a == "--seed" && parseInt(v, 0, 1 << 30, seed)) {
      opt.seed = static_cast<unsigned long long>(seed);
    } else if (!((a == "--delay-ms" && parseInt(v, 0, 10'000, opt.delayMs)) ||
                 (a == "--jitter-ms" && parseInt(v, 0, 10'000, opt.jitterMs)) ||
                 (a == "--loss-permille" && parseInt(v, 0, 1000, opt.lossPermille)))) {
      return usage();
    }
  }
  if (opt.clientTun.empty() || opt.serverTun.empty() || opt.serverNetns.empty()) return usage();

  const int client = openTun(opt.clientTun);
  const int netns = open(opt.serverNetns.c_str(), O_RDONLY | O_CLOEXEC);
  if (client < 0 || netns < 0 || setns(netns, CLONE_NEWNET) != 0) {
    std::perror("bench_net_relay: the client's device or the server's namespace");
    return 1;
  }
  close(netns);
  const int server = openTun(opt.serverTun);  // made in the server's namespace, which the relay is in now
  if (server < 0) {
    std::perror("bench_net_relay: the server's device");
    return 1;
  }
  FILE* dropLog = opt.dropLog.empty() ? nullptr : std::fopen(opt.dropLog.c_str(), "w");
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::printf("ready\n");
  std::fflush(stdout);
  const int rc = Relay(opt, {client, server}, dropLog).run();
  if (dropLog) std::fclose(dropLog);
  close(client);
  close(server);
  return rc;
}
