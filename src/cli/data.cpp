#include "cli/commands.h"
#include "mx/config/data_folder.h"
#include "mx/config/store.h"

namespace cli {

mx::Settings loadUserSettings() {
  return mx::LoadSettings(mx::DataDir());
}

std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders() {
  return std::make_shared<const std::vector<mx::Provider>>(mx::ActiveProviders(mx::DataDir()).Providers);
}

}  // namespace cli
