/*
 * Finds the executable through /proc/self/exe and the user's folders through HOME.
 */
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/folders.h"
#include "platform/fs.h"

namespace platform {

std::string executableDir() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink neither terminates the text nor reports truncation, so a completely full buffer may
    // hold a cut path and is doubled, 4096 to 8192.
    if (static_cast<size_t>(n) < buf.size()) return parentDir(std::string_view(buf.data(), static_cast<size_t>(n)));
    buf.resize(buf.size() * 2);
  }
}

std::string homeDir() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

std::string documentsDir() {
  std::string home = homeDir();
  return home.empty() ? home : joinPath(home, "Documents");
}

}  // namespace platform
