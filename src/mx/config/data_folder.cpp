/*
 * Picks the per-user folder by a fixed precedence: dataDirFrom decides from its arguments alone,
 * and DataDir feeds it the live environment, so the order can be exercised without changing any
 * variables.
 */
#include "mx/config/data_folder.h"

#include "platform/env.h"
#include "platform/folders.h"
#include "platform/fs.h"

namespace mx {

std::string dataDirFrom(std::string_view tarnwickDataDir, std::string_view appData, std::string_view home) {
  if (!tarnwickDataDir.empty()) return std::string(tarnwickDataDir);
  if (!appData.empty()) return platform::joinPath(appData, "Tarnwick");
  return platform::joinPath(platform::joinPath(home, ".config"), "Tarnwick");
}

std::string DataDir() {
  return dataDirFrom(platform::envVar("TARNWICK_DATA_DIR"), platform::envVar("APPDATA"), platform::homeDir());
}

}  // namespace mx
