#pragma once
// Address extraction and normalisation: from one raw cell text to one canonical address, and the host
// steps it rests on (the WHATWG host parser's percent-decoding, ports, forbidden code points and IPv4
// number forms, with Punycode for non-ASCII labels and no IDNA mapping beyond lower-casing and the three
// alternative full stops).
//
// Every function here is pure: no state, no messages, safe to call from any number of threads at once.
// Texts are UTF-8; an invalid byte is read as U+FFFD wherever a text is walked by character. Lengths are
// UTF-16 code units where the address rules say so, bytes otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mx {

// The canonical address (lower-cased local part, "@", ASCII domain), or "" when raw is not an address.
std::string NormalizeEmail(std::string_view raw);

// Cuts the candidate out of a raw text: trims, drops a "mailto:" prefix in any case, takes the leftmost
// "<local@domain>" and unwraps one pair of double or single quotes. nullopt when nothing is left.
// The result views raw and lives as long as raw's storage.
std::optional<std::string_view> ExtractEmailCandidate(std::string_view raw);

// The domain part of an address as an ASCII host: cut at "/?#\", port removed, percent-decoded, full stops
// unified, lower-cased, forbidden code points rejected, non-ASCII labels as "xn--" Punycode, numeric hosts
// as dotted-decimal IPv4. "" when rejected.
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

// The RFC 3492 encoding of one label's code points, without the "xn--" prefix. nullopt on overflow.
std::optional<std::string> punycodeEncode(std::string_view label);

// The fixed patterns of the address rules, as scanners.
// The leftmost "<X@Y>" where X and Y are non-empty runs of characters other than "<", ">", "@" and white
// space; gives the text between the brackets, or nullopt. The result views s.
std::optional<std::string_view> findAngleAddress(std::string_view s);
// One or more of a-z 0-9 and . ! # $ % & ' * + / = ? ^ _ ` { | } ~ -
bool matchesLocalPart(std::string_view s);
// ^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$
bool matchesDomainLabel(std::string_view s);

}  // namespace mx
