#pragma once
// The built-in provider dataset that ships inside the program (builtin_providers.json, embedded at build
// time). The active list of a session is another thing: builtinProviders() of the provider store.

#include <string_view>
#include <vector>

#include "mx/rules/providers.h"

namespace mx {

// The dataset's JSON text as shipped inside the program.
std::string_view builtinDatasetJSON();
// The parsed dataset; parsed once on first use, then shared read-only.
const std::vector<Provider>& BuiltinDataset();

}  // namespace mx
