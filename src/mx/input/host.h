#pragma once
// Inside the normaliser: the host conversion without a copy for the common case.

#include <optional>
#include <string>
#include <string_view>

namespace mx::detail {

// toASCIIDomain, except that the result views either domain (when it is a prefix of domain: a lower-case
// ASCII host without "%" that is not numeric) or scratch. nullopt when rejected.
// The result lives as long as domain's storage or until scratch is next changed.
std::optional<std::string_view> toASCIIDomainView(std::string_view domain, std::string& scratch);

}  // namespace mx::detail
