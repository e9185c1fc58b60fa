#pragma once
// The text functions used wherever user data is trimmed, lower-cased or stringified.

#include <string>
#include <string_view>

#include "mx/text/json.h"

namespace mx {

// ECMAScript WhiteSpace and LineTerminator code points.
bool isJSSpace(char32_t cp);

// Removes leading and trailing isJSSpace code points; invalid UTF-8 bytes are never white space.
std::string_view jsTrim(std::string_view s);

// The Unicode simple lower-case mapping of one code point.
char32_t simpleLower(char32_t cp);

// Ordinary lower-casing: every code point through the simple mapping (U+0130 becomes U+0069).
// Invalid UTF-8 bytes become U+FFFD.
std::string unicodeLower(std::string_view s);

// Lower-casing as the address rules want it: U+0130 first becomes U+0069 U+0307, then the simple mapping.
std::string jsLower(std::string_view s);

// Any JSON value as text: null gives "", booleans "true"/"false", numbers their shortest fixed-point form
// (one too large for a double ""), texts themselves, arrays and objects their compact JSON with object keys
// sorted.
std::string jsString(const JSON& value);

}  // namespace mx
