#pragma once
// The texts a sort shows while it runs and when it ends, shared by the Sort page and the command line.
// Pure functions; any thread.

#include <cstdint>
#include <string>

namespace mx {

// Decimal digits with "," before every group of three from the right; a negative number keeps its "-".
std::string commas64(int64_t n);

// An elapsed time in milliseconds as the run writes durations (base::durationText: 45s, 2m5s, 1h0m7s);
// a negative time counts as zero.
std::string elapsedText(int64_t millis);

struct ProgressFigures {
  int64_t Done = 0, Total = 0;  // addresses
  int64_t DomainsDone = 0, DomainsTotal = 0;
  int64_t ElapsedMs = 0;
  bool Paused = false, Cancelled = false;
};

// "Sorted 1,200 / 5,000 addresses  ·  10 / 40 domains  ·  3s", then "  ·  Paused" or "  ·  Cancelling…".
std::string ProgressText(const ProgressFigures& p);

// Per mille of done over total (integer division); 0 when total is 0.
int64_t progressPermille(int64_t done, int64_t total);

// ProgressText, then, once the run has gone three seconds and finished a domain (and is neither paused
// nor cancelling), its rate and the time left: "  ·  400 addresses/s  ·  about 9s left".
std::string ProgressLine(const ProgressFigures& p);

// The progress as one line of a terminal that is columns wide, a bar in front when there is room: the
// fullest form that leaves the last column free (a line that fills it wraps on some terminals), so that
// the rate and the time left are never cut off. Only a terminal too narrow for the shortest form cuts it.
std::string TerminalProgressLine(const ProgressFigures& p, size_t columns);

struct FinishFigures {
  bool Cancelled = false;
  int64_t Rows = 0;
  int64_t ElapsedMs = 0;
  bool ExportFailed = false;   // the final export failed as a whole
  bool XLSXFailed = false;     // only its workbook failed
  int64_t InternalErrors = 0;  // domains that hit an internal error
};

// "Finished: 1,234 addresses sorted in 2m5s." (or "Cancelled: …") with the notes of a failed export
// (TW-E407) and of domains that hit an internal error (TW-E902).
std::string FinishMessage(const FinishFigures& f);

// "DNS-over-HTTPS" for "doh", "direct DNS" for "system", else the mode itself.
std::string dnsModeLabel(const std::string& mode);

}  // namespace mx
