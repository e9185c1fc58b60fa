// The Settings page: DNS, run and output settings.
#include "app/pages/pages.h"

namespace app {

void createSettingsPage() {}
void layoutSettings(int, int, int) {}
void onSettingsCommand(int, int) {}
void fillSettings() {}

}  // namespace app
