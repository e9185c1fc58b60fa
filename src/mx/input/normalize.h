#pragma once
// Address extraction and normalisation: from one raw cell text to one canonical address. The host steps
// it rests on are in host.h.
//
// Every function here is pure: no state, no messages, safe to call from any number of threads at once.
// Texts are UTF-8; an invalid byte is read as U+FFFD wherever a text is walked by character. Lengths are
// UTF-16 code units where the address rules say so, bytes otherwise.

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

// The fixed patterns of the address rules, as scanners.
// The leftmost "<X@Y>" where X and Y are non-empty runs of characters other than "<", ">", "@" and white
// space; gives the text between the brackets, or nullopt. The result views s.
std::optional<std::string_view> findAngleAddress(std::string_view s);
// One or more of a-z 0-9 and . ! # $ % & ' * + / = ? ^ _ ` { | } ~ -
bool matchesLocalPart(std::string_view s);
// ^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$
bool matchesDomainLabel(std::string_view s);

}  // namespace mx
