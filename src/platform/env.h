#pragma once
// Environment variables, read as UTF-8 (Windows: through the wide API). Thread-safe as long as nothing
// changes the environment at the same time.

#include <string>
#include <string_view>

namespace platform {

// The variable's value; empty when it is not set.
std::string envVar(std::string_view name);

}  // namespace platform
