#pragma once
// A hash for maps keyed by std::string that are looked up by std::string_view (with std::equal_to<>), so
// that a look-up allocates nothing. Stateless; any thread may use it.

#include <cstddef>
#include <functional>
#include <string_view>

namespace mx {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace mx
