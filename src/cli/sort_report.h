#pragma once
// What a sort says about its input and its lookups at the end, the notice that the DNS servers do not
// answer at all, and the closing report (JSON or text). Pure functions over a run's rows and figures; any
// thread.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mx/export/export.h"
#include "mx/export/row.h"
#include "mx/input/parse.h"
#include "mx/run/sort_counts.h"

namespace cli {

// "Read 9 entries: 1 duplicate dropped, 1 invalid, 6 domains, 1 without a DNS answer (time-out or error)."
std::string countsLine(const mx::SortCounts& c);

// "3 of 10 domains (30.0%) got no DNS answer (time-out or error) from …; …". servers names where the
// lookups went.
std::string unansweredWarning(const mx::SortCounts& c, const std::string& servers, const std::string& runDir);

// Where a list's entries came from, for the notice below: "column \"E-mail\" of list.csv", "column A of
// sheet \"S\" in book.xlsx", "the lines of list.txt".
std::string entrySource(const std::string& path, const mx::Preview& p);

// "none of the 4 entries is an address; they were read from column \"Name\" of list.csv. ..." (without
// the sources when there are none, as for a resumed run).
std::string noAddressWarning(const mx::SortCounts& c, const std::vector<std::string>& sources);

// "cancelled; 'tarnwick-cli sort --resume RUN_DIR' goes on where it stopped."
std::string resumeNotice(const std::string& runDir);

// The argument as a command line takes it back: in double quotes when it holds a blank or a quote.
std::string commandArg(const std::string& arg);

// Of the rows so far, the first domains looked up (at most limit) and how many of them got no answer
// (invalid entries left out).
struct EarlyAnswers {
  int64_t Domains = 0;
  int64_t NoAnswer = 0;
};
EarlyAnswers earlyAnswers(std::span<const mx::Row> rows, int64_t limit);

// How long the steps of a sort took.
struct SortPhases {
  std::chrono::nanoseconds Read{}, Plan{}, Live{}, Final{};
};

// The figures of a finished sort, the rows kept from a resumed run counted in.
struct SortClosing {
  std::string RunDir;
  std::string Status;   // "complete", "cancelled" or "failed"
  std::string Message;  // the closing line and its notes, as the Sort page shows them
  bool Cancelled = false;
  int64_t Planned = 0;  // the rows the sort makes when it is not cancelled
  int64_t Rows = 0;
  mx::SortCounts Counts;
  bool TooManyUnanswered = false;
  bool NoAddress = false;       // entries were read and not one is an address
  int64_t Domains = 0;          // of the whole sort, those a resumed run kept included
  int64_t DomainsDone = 0;      // likewise
  int64_t DomainsLookedUp = 0;  // by this run: a resumed run's kept domains are not looked up again
  int64_t ElapsedMs = 0;
  std::string DNSMode;
  SortPhases Phases;
  int64_t LookupsParked = 0;          // lookups whose places others took while they waited out time-outs
  int64_t ParkedPeak = 0;             // the most of them at once
  std::vector<std::string> Errors;    // the TW- codes of what failed, the first one the exit's
  std::vector<mx::Count> Providers;   // the provider summary
  std::vector<std::string> Warnings;  // the lines for standard error after the report
};

// The report as one JSON object on one line; annotated lists the annotated copies when --annotate was
// given (null: the key is left out).
std::string sortReportJSON(const SortClosing& c, const std::vector<std::string>* annotated);

// The report as text: the run folder, the closing line, the counts, the annotated copies and the
// provider table.
std::string sortReportText(const SortClosing& c, const std::vector<std::string>& annotated);

}  // namespace cli
