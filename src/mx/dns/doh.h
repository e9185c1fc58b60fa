#pragma once
// The JSON DNS-over-HTTPS answer: decoding with numbers kept as their literal text, the outcome of one
// answer document, and MX data in text form.

#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"

namespace mx {

// One answer record of a JSON DNS-over-HTTPS document; numbers are kept as their literal text.
struct dohAnswer {
  std::string Type;  // "" when missing
  std::string Data;  // the record data as text (jsString of the value, numbers as received)
};

struct dohJSON {
  std::string Status;  // "" when missing
  std::vector<dohAnswer> Answer;
};

struct DoHOutcome {
  std::string outcome;             // "ok", "nxdomain", "servfail" or "error"
  std::vector<dohAnswer> answers;  // with "ok"
  std::string message;             // with "error"
};

struct MXPair {
  double priority = 0;
  std::string host;
  friend bool operator==(const MXPair&, const MXPair&) = default;
};

// The text of the abort error: a fetch that ran out of time or whose context ended.
inline constexpr std::string_view kAbortError = "AbortError";

// Decodes a JSON DNS-over-HTTPS document, keeping numbers as their literal text.
Result<dohJSON> decodeDoHJSON(std::string_view body);
DoHOutcome dohOnce(const dohJSON& doc);
// "10 mx.example." gives (10, "mx.example."); anything else is (0, the trimmed text).
MXPair parseDoHMX(std::string_view data);
// Lower-cases hosts and drops trailing dots, drops null-MX targets, sorts by priority then host bytes.
std::vector<MXPair> sortMX(std::vector<MXPair> pairs);

}  // namespace mx
