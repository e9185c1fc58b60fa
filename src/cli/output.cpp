/*
 * Builds the text the commands print and passes it to the console through printOut and printErr.
 * failWith and usageError write to standard error and return the exit code, so a caller can report
 * and return in one statement. formatTable, joined and jsonLine only build strings, which the
 * caller prints or puts into a longer message.
 */
#include "cli/output.h"

#include <algorithm>

#include "apperr/apperr.h"
#include "mx/text/utf8.h"
#include "platform/console.h"

namespace cli {
namespace {

size_t codePoints(std::string_view s) {
  size_t n = 0;
  // Steps by the byte length of each decoded rune, so a two-byte "é" counts as one.
  for (size_t i = 0; i < s.size(); ++n) i += mx::decodeRune(s, i).len;
  return n;
}

}  // namespace

void printOut(std::string_view text) {
  platform::writeStdout(text);
}
void printErr(std::string_view text) {
  platform::writeStderr(text);
}

int failWith(std::string_view code, std::string_view detail) {
  std::string msg = "tarnwick-cli: " + apperr::UserText(code) + "\n";
  if (!detail.empty()) msg += "  " + std::string(detail) + "\n";
  printErr(msg);
  return kExitFailure;
}

int usageError(std::string_view command, std::string_view message) {
  // The space is part of cmd, so an empty command gives "tarnwick-cli: ..." without a gap.
  std::string cmd = command.empty() ? std::string() : " " + std::string(command);
  printErr("tarnwick-cli" + cmd + ": " + std::string(message) + "\nTry 'tarnwick-cli" + cmd + " --help'.\n");
  return kExitUsage;
}

std::string formatTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                        const std::vector<size_t>& rightAligned) {
  std::vector<size_t> width(headers.size(), 0);
  auto measure = [&](const std::vector<std::string>& cells) {
    // The headers fix the number of columns: cells beyond them are neither measured nor printed.
    for (size_t c = 0; c < cells.size() && c < width.size(); ++c) width[c] = std::max(width[c], codePoints(cells[c]));
  };
  measure(headers);
  for (const auto& r : rows) measure(r);
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t c = 0; c < width.size(); ++c) {
      std::string cell = c < cells.size() ? cells[c] : std::string();
      // The subtraction cannot wrap below zero, since measure has seen the headers and all rows,
      // and the rule's cells are exactly as wide as their columns.
      std::string pad(width[c] - codePoints(cell), ' ');
      bool right = std::find(rightAligned.begin(), rightAligned.end(), c) != rightAligned.end();
      if (c > 0) out += "  ";
      // A left-aligned last column is not padded, so lines do not end in filler spaces.
      out += right ? pad + cell : (c + 1 == width.size() ? cell : cell + pad);
    }
    return out + "\n";
  };
  std::string out = line(headers);
  std::vector<std::string> rule;
  for (size_t w : width) rule.emplace_back(w, '-');
  out += line(rule);
  for (const auto& r : rows) out += line(r);
  return out;
}

std::string jsonLine(const mx::Json& doc) {
  // The library's default handler throws on invalid UTF-8; replace keeps one bad byte in a list
  // from losing the whole report.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace cli
