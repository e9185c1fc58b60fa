#pragma once
// JSON helpers shared by every reader and writer of the logic. Objects keep their key order, so that
// a repeated key takes the last value the way a permissive decoder does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mx/error.h"

namespace mx {

using Json = nlohmann::ordered_json;

// Parses a whole document; trailing garbage is an error.
Result<Json> parseJson(std::string_view text);

// Readers and writers of parsed values recurse once per level of nesting; documents from files and
// peers are bounded so that no input can exhaust the stack. No real document comes near the limit.
inline constexpr size_t kMaxJsonDepth = 512;

// Whether no array or object of the text lies deeper than maxDepth (brackets inside strings do not count).
bool jsonDepthWithin(std::string_view text, size_t maxDepth = kMaxJsonDepth);

// The settings, provider cache and provider files are read only up to this size (a parsed document takes
// several times its text); a larger one counts as damaged. The shipped dataset is under 1 MiB.
inline constexpr uint64_t kMaxJsonFileBytes = 64ull << 20;

// parseJson for outside input: a document nested deeper than maxDepth is an error.
Result<Json> parseJsonBounded(std::string_view text, size_t maxDepth = kMaxJsonDepth);

// A JSON integer that fits 64 bits; fractions, exponents, other types and larger numbers give nullopt.
std::optional<int64_t> jsonInt64(const Json& v);

// The shortest decimal text that reads back as v, in fixed-point notation (1e21 gives 1 and 21 zeros).
std::string formatFixed(double v);

// A JSON number as a typical encoder writes it: fixed-point, exponent form below 1e-6 and from 1e21.
std::string formatJsonNumber(double v);

// A quoted JSON string. <, >, &, U+2028 and U+2029 are escaped as \uXXXX, invalid UTF-8 becomes U+FFFD,
// so the text is safe to embed anywhere.
std::string quoteJson(std::string_view s);

// Compact JSON text of a value: object keys in sorted order when sortKeys is set, else in stored order.
std::string compactJson(const Json& value, bool sortKeys);

}  // namespace mx
