#include "app/shell/run_state.h"

#include <atomic>
#include <mutex>

namespace app {

namespace {

std::atomic<bool> gRunning{false};
std::mutex gMu;  // guards the three below
std::shared_ptr<mx::Run> gCurrentRun;
std::string gOpenedFrom;  // of gCurrentRun
std::string gLastFolder;

}  // namespace

std::shared_ptr<mx::Run> currentRun() {
  const std::lock_guard lock(gMu);
  return gCurrentRun;
}

void setCurrentRun(std::shared_ptr<mx::Run> run, std::string openedFrom) {
  const std::lock_guard lock(gMu);
  gCurrentRun = std::move(run);
  gOpenedFrom = std::move(openedFrom);
}

std::string openedRunFolder() {
  const std::lock_guard lock(gMu);
  return gOpenedFrom;
}

bool sortRunning() {
  return gRunning.load();
}

void setSortRunning(bool running) {
  gRunning.store(running);
}

std::string lastResultsFolder() {
  const std::lock_guard lock(gMu);
  return gLastFolder;
}

void setLastResultsFolder(std::string folder) {
  const std::lock_guard lock(gMu);
  gLastFolder = std::move(folder);
}

}  // namespace app
