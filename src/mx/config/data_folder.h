#pragma once
// The per-user data folder that holds "settings.json" and the provider cache, shared by the window
// program and the command line. Thread-safe.

#include <string>
#include <string_view>

namespace mx {

// First rule that applies: tarnwickDataDir verbatim when not empty; appData joined with "Tarnwick" when
// not empty; home joined with ".config" and "Tarnwick" (a relative ".config/Tarnwick" when home is empty).
std::string dataDirFrom(std::string_view tarnwickDataDir, std::string_view appData, std::string_view home);

// dataDirFrom of the environment variables TARNWICK_DATA_DIR and APPDATA and the user's home folder.
std::string DataDir();

}  // namespace mx
