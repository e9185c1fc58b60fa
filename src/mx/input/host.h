#pragma once
// The host steps of the address rules: the WHATWG host parser's percent-decoding, ports, forbidden code
// points and IPv4 number forms, with Punycode for non-ASCII labels and no IDNA mapping beyond
// lower-casing and the three alternative full stops. Pure functions, safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mx {

// The domain part of an address as an ASCII host: cut at "/?#\", port removed, percent-decoded, full stops
// unified, lower-cased, forbidden code points and U+FFFD (also from invalid bytes) rejected, non-ASCII
// labels as "xn--" Punycode, numeric hosts as dotted-decimal IPv4. "" when rejected.
std::string toASCIIDomain(std::string_view domain);

// Replaces every "%" followed by two hexadecimal digits by the byte they denote; all else is copied.
// The result may hold invalid UTF-8.
std::string percentDecode(std::string_view s);

// Whether the last label (ignoring one trailing empty label) is numeric in the WHATWG sense.
bool endsInNumber(std::string_view asciiDomain);

// One IPv4 part: decimal, octal with a leading "0" or hexadecimal with "0x"/"0X"; must fit in 64 bits.
std::optional<uint64_t> parseIPv4Number(std::string_view part);

// A WHATWG IPv4 host of one to four parts, as four dotted decimal numbers.
std::optional<std::string> parseWhatwgIPv4(std::string_view asciiDomain);

namespace detail {

// toASCIIDomain, except that the result views either domain (when it is a prefix of domain: a lower-case
// ASCII host without "%" that is not numeric) or scratch. nullopt when rejected.
// The result lives as long as domain's storage or until scratch is next changed.
std::optional<std::string_view> toASCIIDomainView(std::string_view domain, std::string& scratch);

}  // namespace detail

}  // namespace mx
