// The sorting run end to end at the size of a large list: 1,000,000 addresses over 100,000 domains,
// an instant in-memory resolver, the built-in rules, and the real live writer into a temporary folder,
// final export included. Prints rows per second and the peak resident size of the whole process (VmHWM
// from /proc/self/status), input list included.
//
// Run: build/linux/bin/bench_run [addresses] [domains] [--no-writer] [--workers N]
// With --no-writer the run has no live writer (and so no final export): the engine's own cost. Workers
// default to 10; with an instant resolver they only wait on the writer task, so the live phase's rows/s
// is the writer task's rate.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mx/rules/builtin_providers.h"
#include "mx/rules/classify.h"
#include "mx/rules/providers.h"
#include "mx/run/live_writer.h"
#include "mx/run/run.h"
#include "platform/process.h"
#include "support/dns_results.h"

#include "bench_util.h"

namespace {

// Answers at once from the domain's number: a mix of known providers, private hosts, missing domains
// and time-outs, so that every export group kind is written.
class InstantResolver : public mx::DomainResolver {
 public:
  mx::DNSResult Resolve(const mx::Context&, std::string_view domain) override {
    const unsigned long n = std::strtoul(std::string(domain.substr(3)).c_str(), nullptr, 10);
    switch (n % 10) {
      case 0:
      case 1:
      case 2:
        return mx::testing::answeredMX({"example-com.mail.protection.outlook.com"});
      case 3:
        return mx::testing::answeredMX({"mx1.secureserver.net", "mx2.secureserver.net"});
      case 4:
        return mx::testing::answeredMX({"mx.yandex.net"});
      case 5:
      case 6:
        return mx::testing::answeredMX({"mail." + std::string(domain)});
      case 7:
        return mx::failedResult("nxdomain", "ENOTFOUND");
      case 8:
        return mx::failedResult("timeout", "ETIMEOUT");
      default:
        return mx::failedResult("no-mx", "ENODATA");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::tuneHeapForWorkers();  // as tarnwick-cli does
  const long addresses = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long domains = argc > 2 ? std::atol(argv[2]) : 100'000;
  bool withWriter = true;
  int workers = 10;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-writer") withWriter = false;
    if (arg == "--workers" && i + 1 < argc) workers = std::atoi(argv[++i]);
  }

  std::vector<std::string> emails;
  emails.reserve(static_cast<size_t>(addresses));
  for (long i = 0; i < addresses; ++i)
    emails.push_back("user" + std::to_string(i) + "@dom" + std::to_string(i % domains) + ".example");
  const long inputKiB = bench::residentKiB();

  auto opts = std::make_shared<mx::ClassifyOptions>(
      mx::ClassifyOptions{{}, mx::CompileSignatures(mx::BuiltinDataset(), {}, "")});
  const auto dir = std::filesystem::temp_directory_path() / ("tw-bench-run-" + std::to_string(platform::processID()));
  std::filesystem::remove_all(dir);
  std::shared_ptr<mx::LiveWriter> writer;
  if (withWriter) {
    auto made = mx::NewLiveWriter(dir.string());
    if (!made) {
      std::fprintf(stderr, "live writer: %s\n", made.error().message.c_str());
      return 1;
    }
    writer = *made;
  }

  const auto start = std::chrono::steady_clock::now();
  auto run = mx::NewRun(mx::RunInput{std::move(emails), true, workers, opts, std::make_shared<InstantResolver>(),
                                     writer, [&start](std::string_view level, std::string_view message) {
                                       const double at = bench::secondsSince(start);
                                       std::printf("  %7.3f s, peak so far %.1f MiB [%.*s] %.*s\n", at,
                                                   bench::toMiB(bench::peakKiB()), static_cast<int>(level.size()),
                                                   level.data(), static_cast<int>(message.size()), message.data());
                                     }});
  run->Start();
  // The moment every row is merged and handed to the live writer; the rest is the final export.
  while (!run->WaitFor(std::chrono::milliseconds(5)) && (run->Total == 0 || run->Done < run->Total)) {
  }
  const long rowsPeakKiB = bench::peakKiB();
  const double rowsSecs = bench::secondsSince(start);
  run->Wait();
  const double secs = bench::secondsSince(start);

  const int64_t rows = static_cast<int64_t>(run->RowCount());
  std::printf("addresses %ld, domains %ld, rows %lld, panics %lld\n", addresses, domains, static_cast<long long>(rows),
              static_cast<long long>(run->Panics.load()));
  std::printf("live save error: %s; final export: %s\n", run->WriteErr() ? run->WriteErr()->message.c_str() : "none",
              run->FinalErr ? run->FinalErr->message.c_str() : "ok");
  std::printf("rows merged and saved live after %.3f s: %.0f rows/s (peak so far %.1f MiB)\n", rowsSecs,
              static_cast<double>(rows) / rowsSecs, bench::toMiB(rowsPeakKiB));
  if (withWriter) std::printf("final export %.3f s\n", secs - rowsSecs);
  std::printf("wall %.3f s (run and final export), %.0f rows/s\n", secs, static_cast<double>(rows) / secs);
  std::printf("peak memory VmHWM %.1f MiB (input list alone %.1f MiB)\n", bench::toMiB(bench::peakKiB()),
              bench::toMiB(inputKiB));
  run.reset();
  std::filesystem::remove_all(dir);
  return rows == addresses ? 0 : 1;
}
