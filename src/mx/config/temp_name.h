#pragma once
// Temporary names for the configuration files' atomic saves.

#include <string>
#include <string_view>

namespace mx {

// target + ".tmp.<process id>.<n>", n counting up within the process, so that two saves at once (two
// threads, or two instances of the program on one data folder) never write the same temporary file.
// Thread-safe.
std::string uniqueTempPath(std::string_view target);

}  // namespace mx
