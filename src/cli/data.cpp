#include "cli/commands.h"
#include "mx/datadir.h"
#include "mx/store.h"

namespace cli {

mx::Settings loadUserSettings() {
  return mx::LoadSettings(mx::DataDir());
}

std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders() {
  return std::make_shared<const std::vector<mx::Provider>>(mx::ActiveProviders(mx::DataDir()).Providers);
}

}  // namespace cli
