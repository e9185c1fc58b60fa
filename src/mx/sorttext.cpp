/*
 * Writes the progress and closing messages of a sort from plain figures, without shared state.
 * Milliseconds go first through roundedSeconds and then through formatElapsed, which works in
 * whole seconds; counts go through commas64. Labels and failure notes are fixed English text.
 */
#include "mx/sorttext.h"

namespace mx {

std::string commas64(int64_t n) {
  // Unsigned arithmetic so that the smallest 64-bit value keeps all its digits.
  uint64_t v = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(v);
  std::string out;
  // Holds 1 to 3 digits, so that the rest splits evenly: "12345" gives "12" and then ",345".
  size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits, i, 3);
  }
  return n < 0 ? "-" + out : out;
}

std::string formatElapsed(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  // Minutes stay even when zero, so 3607 seconds read "1h0m7s"; leading zero units are left out,
  // so 125 read "2m5s".
  if (h > 0) return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
  if (m > 0) return std::to_string(m) + "m" + std::to_string(s) + "s";
  return std::to_string(s) + "s";
}

int64_t roundedSeconds(int64_t millis) {
  // Adding half a second rounds to the nearest one: 1499 gives 1, 1500 gives 2.
  return millis <= 0 ? 0 : (millis + 500) / 1000;
}

std::string ProgressText(const ProgressFigures& p) {
  std::string out = "Sorted " + commas64(p.Done) + " / " + commas64(p.Total) + " addresses  \u00b7  " +
                    commas64(p.DomainsDone) + " / " + commas64(p.DomainsTotal) + " domains  \u00b7  " +
                    formatElapsed(roundedSeconds(p.ElapsedMs));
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
                    " addresses sorted in " + formatElapsed(roundedSeconds(f.ElapsedMs)) + ".";
  // A failed export already covers the workbook, so at most one of these two notes appears.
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
