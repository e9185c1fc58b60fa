// A slow DNS server on 127.0.0.1 for the command-line benchmark: every answer leaves a fixed delay after
// its query, and the names whose hash falls in the silent share are never answered at all.
//
//   bench_slow_dns ZONE [--delay-ms 30] [--silent-permille 20] [--max-seconds 7200]
//
// ZONE has one record a line, "NAME MX PREF HOST" or "NAME A ADDRESS"; a name of the file without a
// record of the type asked gets an empty NOERROR answer, any other name NXDOMAIN. The first line on
// standard output is the UDP port; the server exits after --max-seconds, or on SIGTERM / SIGINT.
//
// One thread: queries are read in batches (recvmmsg), their answers queued with the time they are due,
// and sent in batches (sendmmsg) once due. As the delay is the same for every query, the queue is a FIFO.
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
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench_dns.h"

namespace {

using namespace bench::dns;
using Clock = std::chrono::steady_clock;

constexpr size_t kBatch = 256;
constexpr size_t kMaxPacket = 512;

struct Record {
  std::uint16_t type = 0;
  std::string rdata;  // in wire form
};

struct Options {
  std::string zone;
  int delayMs = 30;
  int silentPermille = 20;
  int maxSeconds = 7200;
};

struct Pending {
  Clock::time_point due;
  sockaddr_in peer{};
  std::string packet;
};

volatile std::sig_atomic_t gStop = 0;  // set by the signal handler only

void onSignal(int) {
  gStop = 1;
}

bool loadZone(const std::string& path, std::unordered_map<std::string, std::vector<Record>>& zone) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  size_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream fields(line);
    std::string name, type;
    if (!(fields >> name >> type)) continue;
    Record r;
    if (type == "MX") {
      unsigned pref = 0;
      std::string host;
      if (!(fields >> pref >> host) || pref > 0xFFFF) {
        std::fprintf(stderr, "%s:%zu: want NAME MX PREF HOST\n", path.c_str(), lineNo);
        return false;
      }
      r.type = kTypeMX;
      put16(r.rdata, static_cast<std::uint16_t>(pref));
      if (!putName(r.rdata, host)) return false;
    } else if (type == "A") {
      std::string addr;
      in_addr a{};
      if (!(fields >> addr) || inet_pton(AF_INET, addr.c_str(), &a) != 1) {
        std::fprintf(stderr, "%s:%zu: want NAME A ADDRESS\n", path.c_str(), lineNo);
        return false;
      }
      r.type = kTypeA;
      r.rdata.assign(reinterpret_cast<const char*>(&a), 4);
    } else {
      std::fprintf(stderr, "%s:%zu: unknown type %s\n", path.c_str(), lineNo, type.c_str());
      return false;
    }
    std::string key = lowerASCII(name);
    while (!key.empty() && key.back() == '.') key.pop_back();
    zone[key].push_back(std::move(r));
  }
  return true;
}

class Server {
 public:
  Server(const Options& o, std::unordered_map<std::string, std::vector<Record>> z) : opt(o), zone(std::move(z)) {}

  // The answer to one query, or false when it is dropped (malformed, not a query, or a silent name).
  bool answer(const unsigned char* q, size_t n, std::string& out) const {
    const auto question = readQuestion(q, n);
    if (!question) return false;
    if (nameHash(question->name) % 1000 < static_cast<std::uint32_t>(opt.silentPermille)) return false;

    const Record* rec = nullptr;
    std::uint8_t rcode = 0;
    if (auto it = zone.find(question->name); it == zone.end()) {
      rcode = kRcodeNXDomain;
    } else {
      for (const Record& r : it->second)
        if (r.type == question->type) rec = &r;
    }
    startAnswer(out, q, *question, rcode, rec != nullptr ? 1 : 0);
    if (rec != nullptr) addRecord(out, rec->type, rec->rdata);
    return true;
  }

  int run(int fd) {
    const auto delay = std::chrono::milliseconds(opt.delayMs);
    const auto stopAt = Clock::now() + std::chrono::seconds(opt.maxSeconds);
    std::array<std::array<unsigned char, kMaxPacket>, kBatch> bufs{};
    std::array<iovec, kBatch> iov{};
    std::array<sockaddr_in, kBatch> peers{};
    std::array<mmsghdr, kBatch> msgs{};
    std::string reply;
    while (gStop == 0 && Clock::now() < stopAt) {
      // Wait to the nanosecond: a poll rounded to whole milliseconds would add up to one to every answer.
      auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(100));
      if (!queue.empty())
        wait =
            std::clamp(std::chrono::nanoseconds(queue.front().due - Clock::now()), std::chrono::nanoseconds(0), wait);
      const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
      pollfd p{fd, POLLIN, 0};
      const int ready = ppoll(&p, 1, &ts, nullptr);
      if (ready < 0 && errno != EINTR) {
        std::perror("ppoll");
        return 1;
      }
      if (ready > 0 && (p.revents & POLLIN) != 0) {
        for (size_t i = 0; i < kBatch; ++i) {
          iov[i] = {bufs[i].data(), bufs[i].size()};
          msgs[i] = {};
          msgs[i].msg_hdr.msg_iov = &iov[i];
          msgs[i].msg_hdr.msg_iovlen = 1;
          msgs[i].msg_hdr.msg_name = &peers[i];
          msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
        const int got = recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        const auto now = Clock::now();
        for (int i = 0; i < got; ++i) {
          const auto k = static_cast<size_t>(i);
          ++received;
          if (!answer(bufs[k].data(), msgs[k].msg_len, reply)) continue;
          queue.push_back(Pending{now + delay, peers[k], reply});
        }
      }
      sendDue(fd);
    }
    std::fprintf(stderr, "bench_slow_dns: %llu queries, %llu answers sent, %llu refused by the kernel\n", received,
                 sent, dropped);
    return 0;
  }

 private:
  void sendDue(int fd) {
    const auto now = Clock::now();
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
    while (!queue.empty() && queue.front().due <= now) {
      size_t n = 0;
      for (auto it = queue.begin(); it != queue.end() && n < kBatch && it->due <= now; ++it, ++n) {
        iov[n] = {it->packet.data(), it->packet.size()};
        msgs[n] = {};
        msgs[n].msg_hdr.msg_iov = &iov[n];
        msgs[n].msg_hdr.msg_iovlen = 1;
        msgs[n].msg_hdr.msg_name = &it->peer;
        msgs[n].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      }
      const int done = sendmmsg(fd, msgs.data(), static_cast<unsigned>(n), 0);
      // A datagram the kernel refused is lost, as on a real network; never retried, never blocking.
      const size_t drop = done > 0 ? static_cast<size_t>(done) : 1;
      sent += done > 0 ? static_cast<unsigned long long>(done) : 0;
      dropped += done > 0 ? 0 : 1;
      for (size_t i = 0; i < drop; ++i) queue.pop_front();
    }
  }

  Options opt;
  std::unordered_map<std::string, std::vector<Record>> zone;
  std::deque<Pending> queue;
  unsigned long long received = 0;
  unsigned long long sent = 0;
  unsigned long long dropped = 0;
};

bool parseInt(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    int* target = a == "--delay-ms"          ? &opt.delayMs
                  : a == "--silent-permille" ? &opt.silentPermille
                  : a == "--max-seconds"     ? &opt.maxSeconds
                                             : nullptr;
    if (target != nullptr) {
      if (i + 1 >= argc || !parseInt(argv[++i], 0, a == "--silent-permille" ? 1000 : 86400, *target)) {
        std::fprintf(stderr, "bench_slow_dns: bad value for %s\n", argv[i - 1]);
        return 2;
      }
    } else if (opt.zone.empty() && !a.starts_with("--")) {
      opt.zone = argv[i];
    } else {
      std::fprintf(stderr, "usage: bench_slow_dns ZONE [--delay-ms N] [--silent-permille N] [--max-seconds N]\n");
      return 2;
    }
  }
  if (opt.zone.empty()) {
    std::fprintf(stderr, "usage: bench_slow_dns ZONE [--delay-ms N] [--silent-permille N] [--max-seconds N]\n");
    return 2;
  }
  std::unordered_map<std::string, std::vector<Record>> zone;
  if (!loadZone(opt.zone, zone)) {
    std::fprintf(stderr, "bench_slow_dns: cannot read the zone %s\n", opt.zone.c_str());
    return 1;
  }

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    std::perror("socket");
    return 1;
  }
  const int buf = 8 << 20;  // room for a burst from a thousand workers
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("bind");
    close(fd);
    return 1;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  Server server(opt, std::move(zone));
  const int rc = server.run(fd);
  close(fd);
  return rc;
}
