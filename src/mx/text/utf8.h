#pragma once
// The one UTF-8 decoder of the logic. An invalid byte decodes as U+FFFD of length 1, so that walking a
// text never stalls and every invalid byte is seen exactly once.

#include <cstddef>
#include <string>
#include <string_view>

namespace mx {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t cp;  // the code point, or U+FFFD for an invalid byte
  size_t len;   // bytes consumed, 1 to 4
  bool valid;   // false when the byte at the position starts no valid sequence
};

// REQUIRES: pos < s.size().
DecodedRune decodeRune(std::string_view s, size_t pos);

// Appends the UTF-8 form of cp; surrogates and values past U+10FFFF append U+FFFD.
void appendRune(std::string& out, char32_t cp);

bool validUTF8(std::string_view s);

// The text with every invalid byte replaced by U+FFFD, as JSON text holds it; valid text unchanged.
std::string toValidUTF8(std::string_view s);

// UTF-16 bytes (little- or big-endian) as UTF-8. A surrogate without its partner and an odd last byte
// become U+FFFD.
std::string utf16ToUTF8(std::string_view bytes, bool bigEndian);

// Windows-1252 bytes (the "ANSI" code page of Western Windows, which Excel writes CSV files in) as UTF-8.
// Every byte decodes to one character.
std::string windows1252ToUTF8(std::string_view bytes);

// Number of UTF-16 code units the text takes, counting each invalid byte as one U+FFFD.
size_t utf16Length(std::string_view s);

}  // namespace mx
