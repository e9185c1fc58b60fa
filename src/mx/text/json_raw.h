#pragma once
// The members of a JSON object with each value's text exactly as written, for values that are stored
// again unchanged (a received provider list keeps its literals). Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mx {

struct RawMember {
  std::string key;         // decoded
  std::string_view value;  // points into the text handed in
};

// The members in document order (a repeated key appears each time); nullopt when the text is not one
// valid JSON object.
std::optional<std::vector<RawMember>> rawObjectMembers(std::string_view text);

}  // namespace mx
