// RFC 3492 Punycode encoding with the standard parameters, as IDNA uses it for non-ASCII labels.

#include <cstdint>
#include <vector>

#include "mx/input/punycode.h"
#include "mx/text/utf8.h"

namespace mx {

namespace {

constexpr uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint64_t kInitialBias = 72, kInitialN = 128;
constexpr uint64_t kMaxInt = 0x7FFFFFFF;  // deltas are bounded as in the RFC's 32-bit reference

// d must be below 36: 0 to 25 give a to z, and 26 to 35 give 0 to 9.
char digitChar(uint64_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// numPoints counts the code point just written, so it is at least 1 and the division is defined.
uint64_t adaptBias(uint64_t delta, uint64_t numPoints, bool firstTime) {
  delta = firstTime ? delta / kDamp : delta / 2;
  delta += delta / numPoints;
  uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

}  // namespace

std::optional<std::string> punycodeEncode(std::string_view label) {
  std::vector<uint64_t> input;
  input.reserve(label.size());
  for (size_t i = 0; i < label.size();) {
    const DecodedRune r = decodeRune(label, i);
    input.push_back(r.cp);
    i += r.len;
  }

  std::string out;
  for (const uint64_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const uint64_t basic = out.size();
  // The separator is written only after copied ASCII, so a wholly non-ASCII label has none.
  if (basic > 0) out.push_back('-');

  uint64_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  while (handled < input.size()) {
    // While handled is below the input size, some code point is still at or above n, so m gets a
    // real value.
    uint64_t m = UINT64_MAX;
    for (const uint64_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Dividing first tests the bound without a product that could wrap.
    if ((kMaxInt - delta) / (handled + 1) < m - n) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (const uint64_t c : input) {
      if (c < n && ++delta > kMaxInt) return std::nullopt;
      if (c != n) continue;
      // For "bücher" q starts at 745; the thresholds 1, 1 and 26 give the digits 10, 21 and 0, so
      // the result is "bcher-kva".
      uint64_t q = delta;
      for (uint64_t k = kBase;; k += kBase) {
        const uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out.push_back(digitChar(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digitChar(q));
      bias = adaptBias(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace mx
