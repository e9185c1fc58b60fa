#include "mx/run/sort_text.h"

#include <chrono>

#include "base/duration_text.h"

namespace mx {

std::string commas64(int64_t n) {
  // Unsigned arithmetic so that the smallest 64-bit value keeps all its digits.
  uint64_t v = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(v);
  std::string out;
  size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits, i, 3);
  }
  return n < 0 ? "-" + out : out;
}

std::string elapsedText(int64_t millis) {
  return base::durationText(std::chrono::milliseconds(millis < 0 ? 0 : millis));
}

std::string ProgressText(const ProgressFigures& p) {
  std::string out = "Sorted " + commas64(p.Done) + " / " + commas64(p.Total) + " addresses  \u00b7  " +
                    commas64(p.DomainsDone) + " / " + commas64(p.DomainsTotal) + " domains  \u00b7  " +
                    elapsedText(p.ElapsedMs);
  if (p.Paused)
    out += "  \u00b7  Paused";
  else if (p.Cancelled)
    out += "  \u00b7  Cancelling\u2026";
  return out;
}

int64_t progressPermille(int64_t done, int64_t total) {
  return total > 0 ? done * 1000 / total : 0;
}

std::string FinishMessage(const FinishFigures& f) {
  std::string out = std::string(f.Cancelled ? "Cancelled" : "Finished") + ": " + commas64(f.Rows) +
                    " addresses sorted in " + elapsedText(f.ElapsedMs) + ".";
  if (f.ExportFailed)
    out += " Some result files could not be written (TW-E407).";
  else if (f.XLSXFailed)
    out += " The Excel file could not be written (TW-E407).";
  if (f.InternalErrors > 0)
    out += " " + std::to_string(f.InternalErrors) + " domain(s) hit an internal error (TW-E902).";
  return out;
}

std::string dnsModeLabel(const std::string& mode) {
  if (mode == "doh") return "DNS-over-HTTPS";
  if (mode == "system") return "direct DNS";
  return mode;
}

}  // namespace mx
