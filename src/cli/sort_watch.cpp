// The progress of a running sort on standard error, the early notice of silent DNS servers, and Ctrl+C.
#include "cli/sort_watch.h"

#include <algorithm>
#include <chrono>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/sort_report.h"
#include "mx/run/sort_text.h"
#include "platform/console.h"

namespace cli {

namespace {

// The first lookups that tell whether the DNS servers answer at all.
constexpr int64_t kFirstLookups = 8;

mx::ProgressFigures figures(const mx::Run& run) {
  return {run.Done.load(), run.Total.load(), run.DomainsDone.load(), run.DomainsTotal.load(),
          elapsedMs(run),  run.Paused(),     run.Cancelled()};
}

// A line for standard error; on a terminal it takes the place of the progress bar, which is redrawn
// below it.
void printNotice(std::string_view text, bool live) {
  if (live)
    printErrInPlace(text);
  else
    printErr(text);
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
  const std::string notice = "tarnwick-cli: no answer from " + lookupTargets(dns) + " for the first " +
                             mx::commas64(seen.Domains) +
                             " domains (time-out or error); the sort goes on, but check --dns-server or the DNS "
                             "settings.\n";
  printNotice(notice, live);
  return true;
}

}  // namespace

std::string lookupTargets(mx::Resolver& dns) {
  return joined(mx::LookupTargets(dns));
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
  printErr(autoSwitchNotice(dns));
  // The run's end wakes the wait at once (a sort's time is not rounded up to the next tick); the checks
  // still run once after it.
  for (bool finished = false; !finished;) {
    finished = run.WaitFor(std::chrono::milliseconds(100));
    int n = platform::interruptCount();
    if (n > seenInterrupts) {
      seenInterrupts = n;
      run.Cancel();
      printNotice("Cancelling\u2026 saving what is finished.\n", live);
    }
    if (!firstLookupsSeen) firstLookupsSeen = noticeSilentServers(run, dns, live);
    if (quiet) continue;
    if (live) {
      const int columns = platform::terminalColumns();
      printErrInPlace(mx::TerminalProgressLine(figures(run), columns > 0 ? static_cast<size_t>(columns) : 80));
    } else if (std::chrono::steady_clock::now() - lastPlain >= std::chrono::seconds(2)) {
      lastPlain = std::chrono::steady_clock::now();
      printErr(mx::ProgressLine(figures(run)) + "\n");
    }
  }
  if (live) printErrInPlace("");
}

}  // namespace cli
