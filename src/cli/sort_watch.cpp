// The progress of a running sort on standard error, the early notice of silent DNS servers, and Ctrl+C.
#include "cli/sort_watch.h"

#include <algorithm>
#include <chrono>

#include "cli/output.h"
#include "cli/sort_report.h"
#include "mx/run/sort_text.h"
#include "mx/text/utf8.h"
#include "platform/console.h"

namespace cli {

namespace {

// The first lookups that tell whether the DNS servers answer at all.
constexpr int64_t kFirstLookups = 8;

mx::ProgressFigures figures(const mx::Run& run) {
  return {run.Done.load(), run.Total.load(), run.DomainsDone.load(), run.DomainsTotal.load(),
          elapsedMs(run),  run.Paused(),     run.Cancelled()};
}

// The Sort page's progress text, then the rate and the time left once a few seconds and domains give a
// fair estimate.
std::string progressLine(const mx::Run& run) {
  const mx::ProgressFigures f = figures(run);
  std::string line = mx::ProgressText(f);
  if (f.ElapsedMs < 3000 || f.DomainsDone == 0 || f.Paused || f.Cancelled) return line;
  const double seconds = static_cast<double>(f.ElapsedMs) / 1000.0;
  line += "  \u00b7  " + mx::commas64(static_cast<int64_t>(static_cast<double>(f.Done) / seconds)) + " addresses/s";
  const int64_t domainsLeft = f.DomainsTotal - f.DomainsDone;
  if (domainsLeft > 0) {
    const double msLeft =
        static_cast<double>(domainsLeft) * static_cast<double>(f.ElapsedMs) / static_cast<double>(f.DomainsDone);
    line += "  \u00b7  about " + mx::elapsedText(std::max<int64_t>(1000, static_cast<int64_t>(msLeft))) + " left";
  }
  return line;
}

// A bar of the run's per mille and the progress line, redrawn in place on a terminal.
std::string barLine(const mx::Run& run, int columns) {
  const int width = 24;
  int64_t permille = mx::progressPermille(run.Done.load(), run.Total.load());
  int filled = static_cast<int>(permille * width / 1000);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "] ";
  std::string line = bar + progressLine(run);
  // A line wider than the terminal would wrap, and the next redraw would start on the wrong row.
  size_t keep = 0, shown = 0;
  while (keep < line.size() && shown + 1 < static_cast<size_t>(columns)) {
    keep += mx::decodeRune(line, keep).len;
    ++shown;
  }
  line.resize(keep);
  return "\r\x1b[2K" + line;
}

// Once the first lookups are done: when none of them got an answer, the servers are most likely wrong or
// out of reach, and the user should not wait for the end of a long run to learn it. The rows of a domain
// reach the row list a little after the domain is counted done, so this looks again until they are
// there; true once it has decided.
bool noticeSilentServers(mx::Run& run, mx::Resolver& dns, bool live) {
  const int64_t first = std::min(kFirstLookups, run.DomainsTotal.load());
  if (first == 0 || run.DomainsDone.load() < first) return false;
  const EarlyAnswers seen = earlyAnswers(run.Rows().rows(), first);
  if (seen.Domains < first) return false;
  if (seen.NoAnswer < seen.Domains) return true;
  printErr(std::string(live ? "\r\x1b[2K" : "") + "tarnwick-cli: no answer from " + lookupTargets(dns) +
           " for the first " + mx::commas64(seen.Domains) +
           " domains (time-out or error); the sort goes on, but check --dns-server or the DNS settings.\n");
  return true;
}

}  // namespace

std::string lookupTargets(mx::Resolver& dns) {
  return joined(dns.Mode(mx::Context()) == "doh" ? dns.dohEndpoints : dns.serverList());
}

int64_t elapsedMs(const mx::Run& run) {
  auto d = std::chrono::system_clock::now() - run.StartedAt();
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

void watchProgress(mx::Run& run, mx::Resolver& dns, bool quiet) {
  const bool live = !quiet && platform::stderrIsTerminal();
  bool firstLookupsSeen = false;
  int seenInterrupts = 0;
  auto lastPlain = std::chrono::steady_clock::now();
  // The run's end wakes the wait at once (a sort's time is not rounded up to the next tick); the checks
  // still run once after it.
  for (bool finished = false; !finished;) {
    finished = run.WaitFor(std::chrono::milliseconds(100));
    int n = platform::interruptCount();
    if (n > seenInterrupts) {
      seenInterrupts = n;
      run.Cancel();
      printErr(std::string(live ? "\r\x1b[2K" : "") + "Cancelling\u2026 saving what is finished.\n");
    }
    if (!firstLookupsSeen) firstLookupsSeen = noticeSilentServers(run, dns, live);
    if (quiet) continue;
    if (live) {
      printErr(barLine(run, platform::terminalColumns()));
    } else if (std::chrono::steady_clock::now() - lastPlain >= std::chrono::seconds(2)) {
      lastPlain = std::chrono::steady_clock::now();
      printErr(progressLine(run) + "\n");
    }
  }
  if (live) printErr("\r\x1b[2K");
}

}  // namespace cli
