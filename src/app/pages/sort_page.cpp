// The Sort page: input list, results folder, the run's buttons, progress and live table.
#include "app/pages/pages.h"

namespace app {

void createSortPage() {}
void layoutSort(int, int, int) {}
void onSortCommand(int, int) {}
void updateRunProgress() {}
void refreshOutputLabel() {}
void setStatus(std::string_view) {}
void loadFile(const std::string&, const std::string&, const std::string&) {}
std::shared_ptr<mx::Run> currentRun() {
  return nullptr;
}
bool sortRunning() {
  return false;
}

}  // namespace app
