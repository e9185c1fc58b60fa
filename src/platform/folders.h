#pragma once
// Where the user's and the program's folders are. Each gives an empty text when the system cannot say.
// Thread-safe.

#include <string>

namespace platform {

// The folder that holds the running executable.
std::string executableDir();
// The user's Documents folder (Windows: the known folder; elsewhere: $HOME/Documents).
std::string documentsDir();
// The user's home folder.
std::string homeDir();

}  // namespace platform
