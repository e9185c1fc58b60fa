#pragma once
// JSON helpers shared by every reader and writer of the logic. Objects keep their key order, so that
// a repeated key takes the last value the way a permissive decoder does.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mx/error.h"

namespace mx {

using JSON = nlohmann::ordered_json;

// Parses a whole document; trailing garbage is an error. A number literal too large for a double (1e400)
// does not fail the document: it is held as an infinity of its sign, a number that every reader of a
// finite value or an integer refuses as a damaged value of its key.
Result<JSON> parseJSON(std::string_view text);

// Readers and writers of parsed values recurse once per level of nesting; documents from files and
// peers are bounded so that no input can exhaust the stack. No real document comes near the limit.
inline constexpr size_t kMaxJSONDepth = 512;

// Whether no array or object of the text lies deeper than maxDepth (brackets inside strings do not count).
bool jsonDepthWithin(std::string_view text, size_t maxDepth = kMaxJSONDepth);

// The settings, provider cache and provider files are read only up to this size (a parsed document takes
// several times its text); a larger one counts as damaged. The shipped dataset is under 1 MiB.
inline constexpr uint64_t kMaxJSONFileBytes = 64ull << 20;

// parseJSON for outside input: a document nested deeper than maxDepth is an error.
Result<JSON> parseJSONBounded(std::string_view text, size_t maxDepth = kMaxJSONDepth);

namespace detail {

// The number literals of a document that overflow a double, by their position among all its number
// literals, and the text with each of them replaced by a 0; nothing when there are none.
struct NumberOverflows {
  std::vector<std::pair<size_t, std::string>> literals;  // ordinal, literal text
  std::string patched;
};
NumberOverflows findNumberOverflows(std::string_view text);

// Hands every event on to the inner handler, the replaced literals as number_float(±infinity, literal).
template <typename Sax>
class OverflowSax {
 public:
  OverflowSax(Sax& inner, const NumberOverflows& found) : inner_(inner), found_(found) {}
  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(JSON::number_integer_t v) { return overflowed() ? restore() : inner_.number_integer(v); }
  bool number_unsigned(JSON::number_unsigned_t v) { return overflowed() ? restore() : inner_.number_unsigned(v); }
  bool number_float(JSON::number_float_t v, const std::string& s) {
    return overflowed() ? restore() : inner_.number_float(v, s);
  }
  bool string(std::string& s) { return inner_.string(s); }
  bool binary(JSON::binary_t& b) { return inner_.binary(b); }
  bool start_object(std::size_t n) { return inner_.start_object(n); }
  bool key(std::string& s) { return inner_.key(s); }
  bool end_object() { return inner_.end_object(); }
  bool start_array(std::size_t n) { return inner_.start_array(n); }
  bool end_array() { return inner_.end_array(); }
  template <typename Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    return inner_.parse_error(pos, token, ex);
  }

 private:
  bool overflowed() {
    const bool hit = next_ < found_.literals.size() && found_.literals[next_].first == ordinal_;
    ++ordinal_;
    return hit;
  }
  bool restore() {
    const std::string& literal = found_.literals[next_++].second;
    const double inf = std::numeric_limits<double>::infinity();
    return inner_.number_float(literal.front() == '-' ? -inf : inf, literal);
  }

  Sax& inner_;
  const NumberOverflows& found_;
  size_t ordinal_ = 0, next_ = 0;
};

}  // namespace detail

// Runs a SAX handler of the library's interface over a whole document, as the library's own parser does,
// except that a number literal too large for a double reaches number_float as an infinity of its sign
// with its literal text, instead of failing the document. Parse errors reach the handler's parse_error.
template <typename Sax>
bool saxParseJSON(std::string_view text, Sax& sax) {
  const detail::NumberOverflows found = detail::findNumberOverflows(text);
  detail::OverflowSax<Sax> wrapped(sax, found);
  const std::string_view input = found.literals.empty() ? text : std::string_view(found.patched);
  return JSON::sax_parse(input.begin(), input.end(), &wrapped, nlohmann::detail::input_format_t::json, true);
}

// A JSON integer that fits 64 bits; fractions, exponents, other types and larger numbers give nullopt.
std::optional<int64_t> jsonInt64(const JSON& v);

// The shortest decimal text that reads back as v, in fixed-point notation (1e21 gives 1 and 21 zeros).
std::string formatFixed(double v);

// A JSON number as a typical encoder writes it: fixed-point, exponent form below 1e-6 and from 1e21.
std::string formatJSONNumber(double v);

// A quoted JSON string. <, >, &, U+2028 and U+2029 are escaped as \uXXXX, invalid UTF-8 becomes U+FFFD,
// so the text is safe to embed anywhere.
std::string quoteJSON(std::string_view s);

// Compact JSON text of a value: object keys in sorted order when sortKeys is set, else in stored order.
std::string compactJSON(const JSON& value, bool sortKeys);

}  // namespace mx
