#pragma once
// Punycode (RFC 3492) for one label of an international domain.

#include <optional>
#include <string>
#include <string_view>

namespace mx {

// The RFC 3492 encoding of one label's code points, without the "xn--" prefix. nullopt on overflow.
std::optional<std::string> punycodeEncode(std::string_view label);

}  // namespace mx
