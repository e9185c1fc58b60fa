// The built-in provider dataset: builtin_providers.json, embedded into the library at build time.

#include <cstddef>

#include "mx/rules/builtin_providers.h"

namespace mx {

extern const char kBuiltinProvidersJSON[];
extern const std::size_t kBuiltinProvidersJSON_size;

std::string_view builtinDatasetJSON() {
  return {kBuiltinProvidersJSON, kBuiltinProvidersJSON_size};
}

const std::vector<Provider>& BuiltinDataset() {
  // The dataset ships with the program and the tests check that it reads, so the empty fallback only
  // guards against a broken build; it keeps the program running on custom rules alone.
  static const std::vector<Provider> list = [] {
    auto parsed = ParseProviders(builtinDatasetJSON());
    return parsed ? std::move(*parsed) : std::vector<Provider>{};
  }();
  return list;
}

}  // namespace mx
