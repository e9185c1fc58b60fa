#include "mx/run/sort_text.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string_view>

#include "base/duration_text.h"

namespace mx {

std::string commas64(int64_t n) {
  // Unsigned arithmetic so that the smallest 64-bit value keeps all its digits.
  uint64_t v = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(v);
  std::string out;
  // The first group takes the odd digits: 1234567 has 7, so "1" comes first, then ",234" and
  // ",567". A length divisible by three takes a full group, since an empty one would put a comma
  // in front.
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
  // Paused wins when both flags are set.
  if (p.Paused)
    out += "  \u00b7  Paused";
  else if (p.Cancelled)
    out += "  \u00b7  Cancelling\u2026";
  return out;
}

int64_t progressPermille(int64_t done, int64_t total) {
  // Multiplying first keeps the fraction: 1 of 3 gives 333.
  return total > 0 ? done * 1000 / total : 0;
}

namespace {

constexpr std::string_view kSeparator = "  \u00b7  ";
constexpr std::string_view kNarrowSeparator = " \u00b7 ";
constexpr size_t kBarWidths[] = {24, 12, 0};  // a bar gives way to text

// The rate and the time left; empty texts while there is no fair estimate.
struct pace {
  std::string rate;  // addresses per second, with commas
  std::string left;  // the elapsed text of the time left; empty when no domain is left
};

pace paceOf(const ProgressFigures& p) {
  if (p.ElapsedMs < 3000 || p.DomainsDone == 0 || p.Paused || p.Cancelled) return {};
  const double ms = static_cast<double>(p.ElapsedMs);
  pace out;
  out.rate = commas64(static_cast<int64_t>(static_cast<double>(p.Done) * 1000.0 / ms));
  const int64_t domainsLeft = p.DomainsTotal - p.DomainsDone;
  if (domainsLeft > 0) {
    const double msLeft = static_cast<double>(domainsLeft) * ms / static_cast<double>(p.DomainsDone);
    out.left = elapsedText(std::max<int64_t>(1000, static_cast<int64_t>(msLeft)));
  }
  return out;
}

std::string statusText(const ProgressFigures& p) {
  return p.Paused ? "Paused" : p.Cancelled ? "Cancelling\u2026" : "";
}

// The parts that are not empty, joined with the narrow separator.
std::string joinParts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += kNarrowSeparator;
    out += part;
  }
  return out;
}

size_t codePoints(std::string_view s) {
  // Every byte that does not continue a UTF-8 sequence starts a character.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string bar(const ProgressFigures& p, size_t width) {
  if (width == 0) return {};
  const auto filled = static_cast<size_t>(progressPermille(p.Done, p.Total)) * width / 1000;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
}

}  // namespace

std::string ProgressLine(const ProgressFigures& p) {
  std::string line = ProgressText(p);
  const pace pc = paceOf(p);
  if (pc.rate.empty()) return line;
  line += std::string(kSeparator) + pc.rate + " addresses/s";
  if (!pc.left.empty()) line += std::string(kSeparator) + "about " + pc.left + " left";
  return line;
}

std::string TerminalProgressLine(const ProgressFigures& p, size_t columns) {
  const size_t room = columns > 0 ? columns - 1 : 0;
  const pace pc = paceOf(p);
  const std::string rate = pc.rate.empty() ? "" : pc.rate + "/s";
  const std::string left = pc.left.empty() ? "" : pc.left + " left";
  const std::string domains = commas64(p.DomainsDone) + " / " + commas64(p.DomainsTotal) + " domains";
  const std::string percent = std::to_string(progressPermille(p.Done, p.Total) / 10) + "%";
  const std::string forms[] = {
      ProgressLine(p),
      joinParts({commas64(p.Done) + " / " + commas64(p.Total) + " addresses", domains, elapsedText(p.ElapsedMs),
                 statusText(p), rate, left}),
      joinParts({percent, domains, statusText(p), rate, left}),
      joinParts({percent, statusText(p), rate, left}),
  };
  for (const std::string& text : forms)
    for (size_t width : kBarWidths) {
      std::string line = bar(p, width) + text;
      if (codePoints(line) <= room) return line;
    }
  // Narrower than the shortest form: its first characters.
  const std::string& shortest = forms[std::size(forms) - 1];
  size_t keep = 0;
  for (size_t shown = 0; keep < shortest.size() && shown < room; ++shown) {
    ++keep;
    while (keep < shortest.size() && (shortest[keep] & 0xC0) == 0x80) ++keep;
  }
  return shortest.substr(0, keep);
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
