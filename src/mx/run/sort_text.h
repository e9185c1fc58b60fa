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
