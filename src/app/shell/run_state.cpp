#include "app/shell/run_state.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "mx/run/run.h"

namespace app {

namespace {

std::atomic<bool> gRunning{false};
std::mutex gMu;  // guards the five below
std::shared_ptr<mx::Run> gCurrentRun;
std::string gOpenedFrom;    // of gCurrentRun
bool gAwaitingRun = false;  // a sort runs and has not published its run yet
bool gCancelAsked = false;  // for that run
std::string gLastFolder;

}  // namespace

std::shared_ptr<mx::Run> currentRun() {
  const std::lock_guard lock(gMu);
  return gAwaitingRun ? nullptr : gCurrentRun;
}

void setCurrentRun(std::shared_ptr<mx::Run> run, std::string openedFrom) {
  bool cancel = false;
  {
    const std::lock_guard lock(gMu);
    gCurrentRun = run;
    gOpenedFrom = std::move(openedFrom);
    gAwaitingRun = false;
    cancel = run && std::exchange(gCancelAsked, false);
  }
  if (cancel) run->Cancel();  // outside the lock: no two locks are held together
}

std::string openedRunFolder() {
  const std::lock_guard lock(gMu);
  return gOpenedFrom;
}

bool sortRunning() {
  return gRunning.load();
}

void setSortRunning(bool running) {
  const std::lock_guard lock(gMu);
  gRunning.store(running);
  gAwaitingRun = running;
  gCancelAsked = false;
}

void cancelSort() {
  std::shared_ptr<mx::Run> run;
  {
    const std::lock_guard lock(gMu);
    if (!gRunning.load()) return;
    if (gAwaitingRun) {
      gCancelAsked = true;
      return;
    }
    run = gCurrentRun;
  }
  if (run) run->Cancel();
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
