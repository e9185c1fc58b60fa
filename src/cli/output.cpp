/*
 * Formats and prints what the commands say. Messages are put together as plain strings, then
 * printOut and printErr pass them through terminalText unless they are plain ASCII already, so
 * callers need not clean file names or DNS data themselves. Tables and JSON are only returned as
 * strings, for the caller to print. The error helpers also return the exit code, which lets a
 * command print and return in one statement.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdio>

#include "apperr/apperr.h"
#include "mx/text/utf8.h"
#include "platform/console.h"

namespace cli {
namespace {

// Counts characters rather than bytes: "José" is 5 bytes in UTF-8 but 4 here.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += mx::decodeRune(s, i).len;
  return n;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Printable ASCII and LF only: the common case, printed without a copy.
bool printsAsIs(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n'; });
}

}  // namespace

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const mx::DecodedRune r = mx::decodeRune(text, i);
    // An ESC becomes U+FFFD while the "[2K" after it stays as harmless text, because without the
    // ESC it is no longer a sequence.
    if (!r.valid || (isControl(r.cp) && r.cp != '\n'))
      out += kReplacement;
    else
      out.append(text.substr(i, r.len));
    i += r.len;
  }
  return out;
}

void printOut(std::string_view text) {
  if (printsAsIs(text))
    platform::writeStdout(text);
  else
    platform::writeStdout(terminalText(text));
}
void printErr(std::string_view text) {
  if (printsAsIs(text))
    platform::writeStderr(text);
  else
    platform::writeStderr(terminalText(text));
}
void printErrInPlace(std::string_view text) {
  // The CR and the erase sequence are added after cleaning, which would otherwise replace them
  // too.
  platform::writeStderr("\r\x1b[2K" + terminalText(text));
}

int failWith(std::string_view code, std::string_view detail) {
  std::string msg = "tarnwick-cli: " + apperr::UserText(code) + "\n";
  if (!detail.empty()) msg += "  " + std::string(detail) + "\n";
  printErr(msg);
  return kExitFailure;
}

int usageError(std::string_view command, std::string_view message) {
  std::string cmd = command.empty() ? std::string() : " " + std::string(command);
  printErr("tarnwick-cli" + cmd + ": " + std::string(message) + "\nTry 'tarnwick-cli" + cmd + " --help'.\n");
  return kExitUsage;
}

// Widths 5 and 3 give a rule of "-----  ---". A row shorter than the headers is filled with
// blanks; cells beyond the headers are dropped.
std::string formatTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                        const std::vector<size_t>& rightAligned) {
  std::vector<size_t> width(headers.size(), 0);
  auto measure = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size() && c < width.size(); ++c) width[c] = std::max(width[c], codePoints(cells[c]));
  };
  measure(headers);
  for (const auto& r : rows) measure(r);
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t c = 0; c < width.size(); ++c) {
      std::string cell = c < cells.size() ? cells[c] : std::string();
      // Cannot wrap below zero, since measure has already seen every cell printed here.
      std::string pad(width[c] - codePoints(cell), ' ');
      bool right = std::find(rightAligned.begin(), rightAligned.end(), c) != rightAligned.end();
      if (c > 0) out += "  ";
      // A last column aligned left gets no padding, which avoids trailing blanks.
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

std::string jsonLine(const mx::JSON& doc) {
  // The writer escapes the characters below U+0020 only; DEL and the C1 controls get the same escape. They
  // can stand only inside strings, since the rest of the document is ASCII.
  const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const mx::DecodedRune r = mx::decodeRune(text, i);
    if (isControl(r.cp)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(r.cp));
      out += escaped;
    } else {
      out.append(text, i, r.len);
    }
    i += r.len;
  }
  return out + "\n";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace cli
