/*
 * Decodes and encodes UTF-8 and converts UTF-16 and Windows-1252 bytes into it. The functions that
 * scan UTF-8 all step by the length decodeRune reports, which is 1 for a damaged byte, so they
 * move forward on any input. Damage has to be recognised by the valid flag, because a genuine
 * U+FFFD in the text decodes to the same code point.
 */
#include "mx/text/utf8.h"

namespace mx {

// REQUIRES: pos is below s.size(), as the first byte is read unchecked.
DecodedRune decodeRune(std::string_view s, size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  const DecodedRune bad{kReplacementChar, 1, false};
  size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte (rejects overlongs and surrogates)
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0Fu;
    // E0 followed by a byte below A0 would spell a value under 0x800, which fits two bytes; F0
    // below 90 is the same case for 0x10000. ED above 9F would give a surrogate, and F4 above 8F a
    // value beyond 0x10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  if (pos + need >= s.size()) return bad;  // truncated sequence
  for (size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return bad;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, need + 1, true};
}

void appendRune(std::string& out, char32_t cp) {
  // Replacing surrogates and out-of-range values here keeps the output valid UTF-8 whatever is
  // passed in; utf16ToUTF8 relies on it for unpaired units.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = decodeRune(s, i);
    if (!r.valid) return false;
    i += r.len;
  }
  return true;
}

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = decodeRune(s, i);
    // Code points from 0x10000 take a surrogate pair. A damaged byte counts as one unit, so the
    // result equals the length of the toValidUTF8 text.
    n += r.cp >= 0x10000 ? 2 : 1;
    i += r.len;
  }
  return n;
}

std::string toValidUTF8(std::string_view s) {
  if (validUTF8(s)) return std::string(s);
  std::string out;
  // A replaced byte grows to three, so the spare 8 bytes cover four replacements before the string
  // has to grow.
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = decodeRune(s, i);
    if (r.valid) {
      out.append(s.substr(i, r.len));
    } else {
      appendRune(out, kReplacementChar);
    }
    i += r.len;
  }
  return out;
}

std::string utf16ToUTF8(std::string_view bytes, bool bigEndian) {
  auto unitAt = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unitAt(i);
    // The second unit is read only when both its bytes are there. If it is no low surrogate it is
    // not consumed and gets its own turn in the loop.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendRune(out, cp);  // a lone surrogate is written as U+FFFD
  }
  // An odd byte left at the end is half a unit and becomes one U+FFFD.
  if (i < bytes.size()) appendRune(out, kReplacementChar);
  return out;
}

std::string windows1252ToUTF8(std::string_view bytes) {
  // 0x80 to 0x9F as the WHATWG encoding standard maps them (five unassigned bytes keep their C1 code
  // points, as Windows' own conversion does); every other byte is its Latin-1 code point.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // Byte 0x80 takes the first table entry, U+20AC, while 0xE9 is used directly as U+00E9.
      appendRune(out, b < 0xA0 ? kHigh[b - 0x80] : b);
    }
  }
  return out;
}

}  // namespace mx
